// A 3D view of one mesh or line of a file (three.js, bundled into three.js): the skin's vectorsA
// as points, the entries of each kind of constraints as lines between their vertices (a
// fixation's vertex as a point) in a colour of their own, a line's positioned lineNodes joined in
// order. Orbit, zoom and reset; a point picked (or given by its number) is named with its entries.
// Everything is labelled by the JSON form's names, with plain words beside them: the view shows
// the data as the file holds it, not what the game makes of it.
//
// The interface: button[data-view-mesh], one per mesh or line with its place in the JSON form's
// meshes as the value, opens canvas[data-mesh-view].

import {
  WebGLRenderer, Scene, PerspectiveCamera, BufferGeometry, BufferAttribute, Points, PointsMaterial,
  LineSegments, LineBasicMaterial, Line, Color, Box3, Vector3, Sphere, Raycaster, Vector2,
  OrbitControls,
} from './three.js';
import { count, element, visible } from './text.js';

// What each part of a mesh is in the JSON form, what the view draws of it, and in which colour
// (distinct in both colour schemes, each beside its name in the legend).
const PARTS = {
  'skin.vectorsA': { words: 'points: x, y, z of each vertex', colour: '#2f7dd1' },
  'constraints.Standard': { words: 'lines: the two vertices of each entry', colour: '#d9480f' },
  'constraints.Bend': { words: 'lines: the two vertices of each entry', colour: '#2b8a3e' },
  'constraints.Stretch': { words: 'lines: the two vertices of each entry', colour: '#9c36b5' },
  'constraints.BendStiffness': { words: 'lines: the two vertices of each entry', colour: '#c2255c' },
  'constraints.Fixation': { words: 'larger points: the vertex of each entry', colour: '#e8a100' },
  lineNodes: { words: 'points joined in order: x, y, z of each node', colour: '#0c8599' },
};

// The shortest decimal that is the same 32-bit float, as the JSON form writes it where it can.
export function floatText(value) {
  if (Number.isNaN(value)) return '"NaN"';
  if (!Number.isFinite(value)) return value > 0 ? '"Infinity"' : '"-Infinity"';
  if (Object.is(value, -0)) return '-0.0';
  for (let digits = 1; digits <= 9; ++digits) {
    const text = value.toPrecision(digits);
    if (Math.fround(Number(text)) === value) return String(Number(text));
  }
  return String(value);
}

const entryText = (array, at, size) => `[${Array.from(array.subarray(at * size, at * size + size), floatText).join(', ')}]`;

// The points that have finite coordinates, as x, y, z, and the vertex each stands for.
function finitePoints(values, stride) {
  const total = values.length / stride;
  const positions = new Float32Array(total * 3);
  const drawn = [];
  for (let i = 0; i < total; ++i) {
    const x = values[i * stride];
    const y = values[i * stride + 1];
    const z = values[i * stride + 2];
    positions[i * 3] = x;
    positions[i * 3 + 1] = y;
    positions[i * 3 + 2] = z;
    if (Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z)) drawn.push(i);
  }
  return { positions, drawn: Uint32Array.from(drawn), total };
}

export class MeshPanel {
  constructor(entry, worker) {
    this.entry = entry;
    this.worker = worker;
    this.meshes = null;
    this.shown = null;
    this.renderer = null;
    this.list = element('div', { className: 'mesh-list', role: 'group', 'aria-label': `Meshes and lines of ${entry.path}` },
      element('p', { text: 'Reading the meshes…' }));
    this.view = element('div', { className: 'mesh-view', hidden: true });
    this.element = element('section', { className: 'mesh-panel', 'aria-label': `Meshes of ${entry.path} in 3D` },
      element('h4', { text: `Meshes and lines of ${entry.path}, in 3D` }), this.list, this.view);
  }

  async open() {
    const result = await this.request({ type: 'openMeshes', file: this.entry.file, name: this.entry.file.name, key: this.entry.key, maxInputBytes: Infinity });
    if (result.failure) {
      this.list.replaceChildren(element('p', { className: 'reason', text: `The meshes cannot be read: ${visible(result.failure)}` }));
      return;
    }
    this.meshes = result.meshes;
    if (this.meshes.length === 0) {
      this.list.replaceChildren(element('p', { text: 'This file holds no mesh and no line.' }));
      return;
    }
    this.list.replaceChildren(...this.meshes.map((mesh, index) => {
      const what = mesh.line ? `SimLine "${visible(mesh.name)}", ${count(mesh.lineNodes, 'positioned node')}`
        : `SimMesh "${visible(mesh.name)}", ${count(mesh.vectors, 'point')} in skin.vectorsA`;
      const button = element('button', { className: 'button secondary', type: 'button', 'data-view-mesh': String(index), text: `meshes/${index}: ${what}` });
      button.addEventListener('click', () => this.show(index));
      return button;
    }));
  }

  request(message) {
    return this.worker.request(message);
  }

  // The mesh's data from the worker, which keeps one file's meshes: read again when it holds
  // another's.
  async geometry(index) {
    let geometry = await this.request({ type: 'meshGeometry', key: this.entry.key, index });
    if (geometry === null) {
      await this.request({ type: 'openMeshes', file: this.entry.file, name: this.entry.file.name, key: this.entry.key, maxInputBytes: Infinity });
      geometry = await this.request({ type: 'meshGeometry', key: this.entry.key, index });
    }
    return geometry;
  }

  async show(index) {
    const started = performance.now();
    for (const button of this.list.querySelectorAll('[data-view-mesh]')) {
      button.setAttribute('aria-pressed', String(button.dataset.viewMesh === String(index)));
    }
    const data = await this.geometry(index);
    if (!this.renderer && !this.makeRenderer()) return;
    this.view.hidden = false;
    this.draw(index, data);
    this.canvas.dataset.meshView = String(index);
    this.canvas.dataset.firstFrameMs = String(Math.round(performance.now() - started));
  }

  makeRenderer() {
    this.canvas = element('canvas', { 'data-mesh-view': '', tabindex: '0', role: 'img', width: '800', height: '500' });
    try {
      // The drawing kept, so that what is shown can also be read back (a screenshot, a test).
      this.renderer = new WebGLRenderer({ canvas: this.canvas, antialias: true, preserveDrawingBuffer: true });
    } catch (error) {
      this.view.hidden = false;
      this.view.replaceChildren(element('p', { className: 'reason', text: `This browser gives the page no WebGL, so the 3D view cannot be drawn (${error.message}).` }));
      this.renderer = null;
      return false;
    }
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.scene = new Scene();
    this.camera = new PerspectiveCamera(45, 800 / 500, 0.01, 1000);
    this.controls = new OrbitControls(this.camera, this.canvas);
    this.controls.listenToKeyEvents(this.canvas);
    this.controls.addEventListener('change', () => this.render());
    this.canvas.addEventListener('click', (event) => this.pick(event));
    this.legend = element('ul', { className: 'mesh-legend' });
    this.info = element('p', { className: 'mesh-info', 'aria-live': 'polite', text: 'Pick a point to see its entries.' });
    const reset = element('button', { className: 'button secondary', type: 'button', text: 'Reset the view' });
    reset.addEventListener('click', () => this.frame());
    const number = element('input', { type: 'number', min: '0', step: '1', id: `point-${this.entry.key}`, className: 'point-number' });
    const go = element('button', { className: 'button secondary', type: 'button', text: 'Show the point' });
    go.addEventListener('click', () => this.describe(Number(number.value)));
    this.view.replaceChildren(
      element('p', { className: 'hint', text: 'Drag to turn, scroll to zoom, right-drag (or the arrow keys) to move.' }),
      this.canvas,
      element('div', { className: 'mesh-controls' }, reset,
        element('label', { for: number.id, text: 'Point number' }), number, go),
      this.legend, this.info);
    return true;
  }

  clearScene() {
    this.marker = null;
    for (const object of [...this.scene.children]) {
      this.scene.remove(object);
      object.geometry.dispose();
      object.material.dispose();
    }
  }

  draw(index, data) {
    this.clearScene();
    const mesh = this.meshes[index];
    const background = getComputedStyle(document.body).getPropertyValue('--surface').trim() || '#ffffff';
    this.scene.background = new Color(background);
    const legend = [];
    const line = mesh.line;
    const source = line ? data.lineNodes : data.vectorsA;
    const { positions, drawn, total } = finitePoints(source, line ? 3 : 4);
    const position = new BufferAttribute(positions, 3);
    const pointsPart = line ? 'lineNodes' : 'skin.vectorsA';
    this.data = { ...data, mesh, positions, drawn, total, pointsPart };

    const points = new BufferGeometry();
    points.setAttribute('position', position);
    points.setIndex(new BufferAttribute(drawn, 1));
    this.points = new Points(points, new PointsMaterial({ color: PARTS[pointsPart].colour, size: 4, sizeAttenuation: false }));
    this.scene.add(this.points);
    legend.push([pointsPart, `${count(total, 'entry', 'entries')}${total > drawn.length ? `, ${total - drawn.length} not drawn (a coordinate that is no finite number)` : ''}`]);

    if (line && drawn.length > 1) {
      const joined = new BufferGeometry();
      joined.setAttribute('position', position);
      joined.setIndex(new BufferAttribute(drawn, 1));
      this.scene.add(new Line(joined, new LineBasicMaterial({ color: PARTS.lineNodes.colour })));
    }
    const usable = new Uint8Array(total);
    for (const i of drawn) usable[i] = 1;
    for (const links of line ? [] : data.links) {
      const name = `constraints.${links.kind}`;
      const per = links.verticesPerEntry;
      const entries = links.vertices.length / per;
      const kept = [];
      for (let i = 0; i < links.vertices.length; i += per) {
        let ok = true;
        for (let k = 0; k < per; ++k) ok = ok && links.vertices[i + k] < total && usable[links.vertices[i + k]] === 1;
        if (ok) for (let k = 0; k < per; ++k) kept.push(links.vertices[i + k]);
      }
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', position);
      geometry.setIndex(new BufferAttribute(Uint32Array.from(kept), 1));
      const colour = (PARTS[name] || PARTS['constraints.Standard']).colour;
      this.scene.add(per === 1
        ? new Points(geometry, new PointsMaterial({ color: colour, size: 9, sizeAttenuation: false }))
        : new LineSegments(geometry, new LineBasicMaterial({ color: colour })));
      const left = entries - kept.length / per;
      legend.push([name, `${count(entries, 'entry', 'entries')}${left > 0 ? `, ${left} not drawn (a vertex past ${pointsPart})` : ''}`]);
    }
    this.legend.replaceChildren(...legend.map(([name, amount]) => element('li', {},
      element('span', { className: 'swatch', style: `background: ${(PARTS[name] || PARTS['constraints.Standard']).colour}`, 'aria-hidden': 'true' }),
      element('code', { text: name }), `: ${(PARTS[name] || PARTS['constraints.Standard']).words}; ${amount}`)));
    this.canvas.setAttribute('aria-label', `3D view of meshes/${index} (${mesh.line ? 'SimLine' : 'SimMesh'} "${visible(mesh.name)}"): ` +
      legend.map(([name, amount]) => `${name}, ${amount}`).join('; '));
    this.info.textContent = 'Pick a point to see its entries.';
    this.frame();
  }

  // The camera on the whole of what is drawn.
  frame() {
    const box = new Box3();
    const { positions, drawn } = this.data;
    for (const i of drawn) box.expandByPoint(new Vector3(positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]));
    const sphere = drawn.length > 0 ? box.getBoundingSphere(new Sphere()) : new Sphere(new Vector3(), 1);
    const radius = Math.max(sphere.radius, 1e-3);
    this.radius = radius;
    this.camera.near = radius / 100;
    this.camera.far = radius * 100;
    this.camera.position.copy(sphere.center).add(new Vector3(0, 0, radius * 2.8));
    this.camera.updateProjectionMatrix();
    this.controls.target.copy(sphere.center);
    this.controls.update();
    this.render();
  }

  render() {
    if (this.renderer) this.renderer.render(this.scene, this.camera);
  }

  pick(event) {
    const bounds = this.canvas.getBoundingClientRect();
    const pointer = new Vector2(((event.clientX - bounds.left) / bounds.width) * 2 - 1, -((event.clientY - bounds.top) / bounds.height) * 2 + 1);
    const raycaster = new Raycaster();
    raycaster.params.Points.threshold = this.radius / 50;
    raycaster.setFromCamera(pointer, this.camera);
    const [hit] = raycaster.intersectObject(this.points);
    if (hit) this.describe(hit.index);
  }

  // Names a point by its place in its list, and the entries that hold it.
  describe(vertex) {
    const { total, pointsPart, vectorsB, links, lineNodeNames, mesh } = this.data;
    if (!Number.isInteger(vertex) || vertex < 0 || vertex >= total) {
      this.info.textContent = `There is no point ${vertex}: ${pointsPart} has ${count(total, 'entry', 'entries')}.`;
      return;
    }
    const parts = [];
    if (mesh.line) {
      const node = this.data.lineNodes;
      parts.push(`lineNodes/${vertex}: ["${visible(lineNodeNames[vertex])}", ${Array.from(node.subarray(vertex * 3, vertex * 3 + 3), floatText).join(', ')}]`);
    } else {
      parts.push(`skin.vectorsA/${vertex}: ${entryText(this.data.vectorsA, vertex, 4)}`);
      if (vectorsB.length >= (vertex + 1) * 4) parts.push(`skin.vectorsB/${vertex}: ${entryText(vectorsB, vertex, 4)}`);
      for (const kind of links) {
        const holding = [];
        for (let i = 0; i < kind.vertices.length; i += kind.verticesPerEntry) {
          if (kind.vertices.subarray(i, i + kind.verticesPerEntry).includes(vertex)) holding.push(i / kind.verticesPerEntry);
        }
        if (holding.length > 0) {
          const shown = holding.slice(0, 10).join(', ') + (holding.length > 10 ? ` and ${holding.length - 10} more` : '');
          parts.push(`constraints.${kind.kind}.entries ${shown}`);
        }
      }
    }
    this.info.textContent = `Point ${vertex}: ${parts.join('; ')}.`;
    this.mark(vertex);
  }

  // The point described, drawn larger in the page's text colour.
  mark(vertex) {
    if (this.marker) {
      this.scene.remove(this.marker);
      this.marker.geometry.dispose();
      this.marker.material.dispose();
    }
    const at = this.data.positions.subarray(vertex * 3, vertex * 3 + 3);
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(Float32Array.from(at), 3));
    const colour = getComputedStyle(document.body).getPropertyValue('--text').trim() || '#000000';
    this.marker = new Points(geometry, new PointsMaterial({ color: colour, size: 12, sizeAttenuation: false }));
    this.scene.add(this.marker);
    this.render();
  }

  release() {
    if (!this.renderer) return;
    this.clearScene();
    this.controls.dispose();
    this.renderer.dispose();
    this.renderer.forceContextLoss();
    // A canvas of no size holds no drawing buffer, whenever the collector takes it.
    this.canvas.width = 0;
    this.canvas.height = 0;
    this.renderer = null;
    this.scene = null;
    this.data = null;
  }
}
