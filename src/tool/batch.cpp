#include "tool/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "app/conversion.h"
#include "core/inspect.h"
#include "platform/platform.h"
#include "tool/names.h"

namespace {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && platform::IsPathSeparator(path.back())) {
    path.pop_back();
  }
  return path;
}

std::string ListingFailure(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    return "cannot list the folder: " + system->code().message();
  }
  return std::string("cannot list the folder: ") + error.what();
}

// What a folder holds for a walk, each in name order: its cloth files (a name that cannot be
// handled among them, kept to be reported) and its subfolders. Links to folders are not
// followed, so that a link cannot lead the walk in a circle.
struct StFolderContents {
  std::vector<platform::StName> files;
  std::vector<std::string> subfolders;
};

StFolderContents ContentsOf(const std::string& folder, bool withSubfolders) {
  StFolderContents contents;
  const std::string prefix = folder + platform::PathSeparator();
  for (platform::StEntry& entry : platform::ListDirectory(folder)) {
    if (entry.folder) {
      if (withSubfolders && entry.name.usable) {
        contents.subfolders.push_back(std::move(entry.name.text));
      }
      continue;
    }
    if (!HasClothExtension(entry.name.text)) {
      continue;
    }
    // A name that cannot be handled cannot be looked up either; an entry the system says
    // nothing about is tried, and its reading says why it fails.
    const std::string path = prefix + entry.name.text;
    const platform::PathKind kind =
        entry.name.usable ? platform::StatusOf(path).kind : platform::PathKind::kFile;
    if (kind == platform::PathKind::kFile || kind == platform::PathKind::kUnknown) {
      contents.files.push_back(platform::StName{path, entry.name.usable});
    }
  }
  std::sort(contents.files.begin(), contents.files.end(),
            [](const platform::StName& a, const platform::StName& b) { return a.text < b.text; });
  std::sort(contents.subfolders.begin(), contents.subfolders.end());
  return contents;
}

class CSelector {
 public:
  explicit CSelector(const StSelection& selection) : selection_(selection) {}

  void AddFile(const std::string& input, const std::string& relative) {
    if (!inputs_.try_emplace(platform::PathIdentity(input), input).second) {
      return;
    }
    StBatchFile file{input, OutputFor(input, relative, selection_.outputDir), std::nullopt};
    const auto [earlier, isNew] = outputs_.try_emplace(platform::PathIdentity(file.output), input);
    if (!isNew) {
      file.failure = "its output " + file.output + " is also the output of " + earlier->second;
    }
    files_.push_back(std::move(file));
  }

  void AddFolder(const std::string& named) {
    // Depth first, in name order: a folder's own files, then each of its subfolders.
    const std::string top = WithoutTrailingSeparators(named);
    std::vector<std::pair<std::string, std::string>> pending{{top, ""}};
    const std::string separator(1, platform::PathSeparator());
    std::size_t found = 0;
    bool listed = true;
    while (!pending.empty()) {
      const auto [folder, relative] = pending.back();
      pending.pop_back();
      StFolderContents contents;
      try {
        contents = ContentsOf(folder, selection_.recursive);
      } catch (const std::exception& error) {
        files_.push_back(StBatchFile{folder, "", ListingFailure(error)});
        listed = false;
        continue;
      }
      found += contents.files.size();
      for (const platform::StName& file : contents.files) {
        if (file.usable) {
          AddFile(file.text, relative);
        } else {
          // What can be shown of the name may name another file: it is never opened.
          files_.push_back(StBatchFile{file.text, "", "its name cannot be handled"});
        }
      }
      for (auto name = contents.subfolders.rbegin(); name != contents.subfolders.rend(); ++name) {
        pending.emplace_back(folder + separator + *name, relative + *name + separator);
      }
    }
    // A folder named for its cloth files that holds none was most likely named by mistake.
    if (found == 0 && listed) {
      files_.push_back(StBatchFile{top, "",
                                   selection_.recursive
                                       ? "no .qvr files in this folder or its subfolders"
                                       : "no .qvr files in this folder"});
    }
  }

  // The batch, once every path is added. An output that is also an input of the batch would
  // replace that input, maybe while it is read: allowed only where that input is itself a
  // converter's output (a second run over a folder), which the new output replaces as
  // qvrconv's would; any other input is never written, and the file whose output it is fails.
  std::vector<StBatchFile> Take() {
    for (StBatchFile& file : files_) {
      if (file.failure.has_value() || file.output.empty()) {
        continue;
      }
      const auto named = inputs_.find(platform::PathIdentity(file.output));
      if (named != inputs_.end() && !IsVersion2File(named->second)) {
        file.failure = "its output " + file.output +
                       " is also an input of this batch, not a version-2 file, and would be "
                       "replaced";
      }
    }
    return std::move(files_);
  }

 private:
  // Whether the file reads as version 2, as a converter's output does; false when it cannot be
  // read. Asked only of an input that another input's output would replace.
  static bool IsVersion2File(const std::string& path) {
    FileImage image;
    if (ReadInputFile(path, image).has_value()) {
      return false;
    }
    return Inspect(path, std::move(image)).version == 2;
  }

  const StSelection& selection_;
  std::vector<StBatchFile> files_;
  std::map<std::string, std::string> inputs_;   // input identity -> the input as named
  std::map<std::string, std::string> outputs_;  // output identity -> the input it came from
};

}  // namespace

std::vector<StBatchFile> SelectFiles(const StSelection& selection) {
  CSelector selector(selection);
  for (const std::string& path : selection.paths) {
    if (platform::StatusOf(path).kind == platform::PathKind::kFolder) {
      selector.AddFolder(path);
    } else {
      selector.AddFile(path, "");  // a missing file fails when it is read
    }
  }
  return selector.Take();
}

std::string OutputFor(const std::string& input, const std::string& relative,
                      const std::optional<std::string>& outputDir) {
  const std::string_view name = FileNameOf(input);
  const std::string outputName = ToolOutputName(name);
  if (!outputDir.has_value()) {
    return input.substr(0, input.size() - name.size()) + outputName;
  }
  return WithoutTrailingSeparators(*outputDir) + platform::PathSeparator() + relative + outputName;
}

void RunInOrder(std::size_t count, unsigned jobs,
                const std::function<StFileResult(std::size_t)>& work,
                const std::function<void(std::size_t, StFileResult&)>& emit,
                const std::function<void(std::size_t)>& tick,
                const std::vector<std::uint64_t>& weights, std::uint64_t budget) {
  const std::size_t window = std::max(1u, jobs);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;        // the next item a worker takes
  std::size_t emitted = 0;     // items handed to `emit`
  std::uint64_t inFlight = 0;  // the weights of the items being worked on
  auto weightOf = [&](std::size_t item) { return item < weights.size() ? weights[item] : 0; };
  auto mayStart = [&] {
    return next < emitted + window &&
           (inFlight == 0 || weightOf(next) <= budget - std::min(budget, inFlight));
  };
  // Finished results by item, waiting for their turn; never more than `window` of them.
  std::vector<std::optional<StFileResult>> done(window);

  auto worker = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return next >= count || mayStart(); });
      if (next >= count) {
        return;
      }
      const std::size_t item = next++;
      inFlight += weightOf(item);
      lock.unlock();
      StFileResult result = work(item);
      lock.lock();
      inFlight -= weightOf(item);
      done[item % window] = std::move(result);
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  const std::size_t threadCount = std::min<std::size_t>(window, count);
  threads.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) {
    threads.emplace_back(worker);
  }
  for (std::size_t item = 0; item < count; ++item) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!changed.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return done[item % window].has_value(); })) {
      lock.unlock();
      tick(emitted);
      lock.lock();
    }
    StFileResult result = std::move(*done[item % window]);
    done[item % window].reset();
    lock.unlock();
    emit(item, result);
    lock.lock();
    ++emitted;
    changed.notify_all();
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}
