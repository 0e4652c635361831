// The parts of three.js the page's mesh view uses, bundled at build time into the site's
// three.js (web/bundle.mjs), at the version web/package-lock.json pins.
export {
  WebGLRenderer, Scene, PerspectiveCamera, BufferGeometry, BufferAttribute, Float32BufferAttribute,
  Points, PointsMaterial, LineSegments, LineBasicMaterial, Line, Color, Box3, Vector3, Sphere,
  Raycaster, Vector2, AxesHelper,
} from 'three';
export { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
