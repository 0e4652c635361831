#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/console.h"

// One file of a batch: where it is read, where its output goes, and a failure known before it is
// read (a folder that cannot be listed, an output that another input of the batch has).
struct StBatchFile {
  std::string input;
  std::string output;  // empty for a batch that writes nothing
  std::optional<std::string> failure;
  // The input's path below the named folder it was found in ("sub/cape.qvr"); for a folder that
  // cannot be listed, its own, ending in a separator ("" for the named folder itself); for a
  // named file, its path as named.
  std::string relative;
};

struct StSelection {
  std::vector<std::string> paths;        // files and folders, as the user named them
  bool recursive = false;                // also the subfolders of named folders
  std::optional<std::string> outputDir;  // outputs under this folder instead of beside the inputs
  // Whether the batch writes outputs: each file is then given its output's path, and an input
  // whose output another input has, or would replace an input, fails. A check writes nothing.
  bool withOutputs = true;
  // Whether a named folder without cloth files is a failure of its own; one side of a
  // comparison of folders may hold none.
  bool emptyFolderFails = true;
};

// The files of a batch in input order: each named file, and each named folder's ".qvr" files
// (selected as the converter selects them, sorted by name; with `recursive` then each subfolder
// in name order, depth first). A file named twice is taken once.
std::vector<StBatchFile> SelectFiles(const StSelection& selection);

// What a batch may hold of its inputs at once: a quarter of the machine's memory.
std::uint64_t BatchInputBudget();

// The output of an input: beside it as the converter names it, or under `outputDir` at the path
// `relative` (the input's folder below a named folder, empty or ending in a separator).
std::string OutputFor(const std::string& input, const std::string& relative,
                      const std::optional<std::string>& outputDir);

// What one file of a batch prints, and whether it failed.
struct StFileResult {
  CConsole lines{CConsole::Mode::kCapture};  // its lines, both streams, in the order made
  bool failed = false;
  bool converted = false;  // converted, or (for a check) would convert
  // A last step that mostly waits on the system (an output's sync and rename), run off the
  // worker, which goes on with the next file meanwhile; it completes the result.
  std::function<void(StFileResult&)> finish;
};

// Runs `work` for items 0 to count - 1 on up to `jobs` threads and hands each result to `emit`
// on the calling thread, strictly in item order. With `weights` (one per item: its input's
// size), items are started largest first (in item order among equals), so that the last one in
// flight is a small one, and an item is started only while the weights of the items being worked
// on, its own included, stay within `budget`, or when no other item is being worked on: a batch
// holds at once no more than the budget or its one larger item, and the results (their lines)
// waiting for their turn. A result's `finish` step runs on a thread of its own (as many as the
// jobs, each item's in turn), before the result is handed out; at most as many results as jobs
// wait for it, so that a batch holds few outputs open. `work` and `finish` must not throw.
// `tick` is called on the calling thread now and then while it waits, with the number of items
// emitted. What `work` (and `finish`) wrote for an item, in its result or elsewhere, is seen by
// `emit` of that item.
void RunInOrder(std::size_t count, unsigned jobs,
                const std::function<StFileResult(std::size_t)>& work,
                const std::function<void(std::size_t, StFileResult&)>& emit,
                const std::function<void(std::size_t)>& tick,
                const std::vector<std::uint64_t>& weights = {}, std::uint64_t budget = UINT64_MAX);
