#include "tool/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/conversion.h"
#include "app/driver.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && platform::IsPathSeparator(path.back())) {
    path.pop_back();
  }
  return path;
}

// The same file named twice is the same path once made absolute and normal.
std::string IdentityOf(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(platform::PathFromNarrow(path), error);
  return error ? path : platform::NarrowFromPath(absolute.lexically_normal());
}

std::string ListingFailure(const std::exception& error) {
  if (const auto* system = dynamic_cast<const fs::filesystem_error*>(&error)) {
    return "cannot list the folder: " + system->code().message();
  }
  return std::string("cannot list the folder: ") + error.what();
}

// The subfolders directly in a folder, by name. Links to folders are not followed, so that a
// link cannot lead the walk in a circle.
std::vector<std::string> SubfoldersOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(platform::PathFromNarrow(folder))) {
    if (entry.is_directory() && !entry.is_symlink()) {
      names.push_back(platform::NarrowFromPath(entry.path().filename()));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CSelector {
 public:
  explicit CSelector(const StSelection& selection) : selection_(selection) {}

  void AddFile(const std::string& input, const std::string& relative) {
    if (!inputs_.insert(IdentityOf(input)).second) {
      return;
    }
    StBatchFile file{input, OutputFor(input, relative, selection_.outputDir), std::nullopt};
    const auto [earlier, isNew] = outputs_.try_emplace(IdentityOf(file.output), input);
    if (!isNew) {
      file.failure = "its output " + file.output + " is also the output of " + earlier->second;
    }
    files_.push_back(std::move(file));
  }

  void AddFolder(const std::string& named) {
    // Depth first, in name order: a folder's own files, then each of its subfolders.
    std::vector<std::pair<std::string, std::string>> pending{
        {WithoutTrailingSeparators(named), ""}};
    const std::string separator(1, platform::PathSeparator());
    while (!pending.empty()) {
      const auto [folder, relative] = pending.back();
      pending.pop_back();
      std::vector<platform::StName> found;
      std::vector<std::string> subfolders;
      try {
        found = FindClothFiles(folder);
        if (selection_.recursive) {
          subfolders = SubfoldersOf(folder);
        }
      } catch (const std::exception& error) {
        files_.push_back(StBatchFile{folder, "", ListingFailure(error)});
        continue;
      }
      std::sort(
          found.begin(), found.end(),
          [](const platform::StName& a, const platform::StName& b) { return a.text < b.text; });
      for (const platform::StName& file : found) {
        if (file.usable) {
          AddFile(file.text, relative);
        } else {
          // What can be shown of the name may name another file: it is never opened.
          files_.push_back(StBatchFile{file.text, "", "its name cannot be handled"});
        }
      }
      for (auto name = subfolders.rbegin(); name != subfolders.rend(); ++name) {
        pending.emplace_back(folder + separator + *name, relative + *name + separator);
      }
    }
  }

  std::vector<StBatchFile> Take() { return std::move(files_); }

 private:
  const StSelection& selection_;
  std::vector<StBatchFile> files_;
  std::set<std::string> inputs_;
  std::map<std::string, std::string> outputs_;  // output identity -> the input it came from
};

}  // namespace

std::vector<StBatchFile> SelectFiles(const StSelection& selection) {
  CSelector selector(selection);
  for (const std::string& path : selection.paths) {
    std::error_code error;
    if (fs::is_directory(platform::PathFromNarrow(path), error)) {
      selector.AddFolder(path);
    } else {
      selector.AddFile(path, "");  // a missing file fails when it is read
    }
  }
  return selector.Take();
}

std::string OutputFor(const std::string& input, const std::string& relative,
                      const std::optional<std::string>& outputDir) {
  if (!outputDir.has_value()) {
    return OutputPathFor(input);
  }
  const std::string name = platform::NarrowFromPath(platform::PathFromNarrow(input).filename());
  return WithoutTrailingSeparators(*outputDir) + platform::PathSeparator() + relative +
         OutputPathFor(name);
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
