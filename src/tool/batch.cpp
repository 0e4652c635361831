#include "tool/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <semaphore>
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

  // A file named (`relative` none) or found in a named folder (`relative` the folder's path below
  // it: empty or ending in a separator).
  void AddFile(const std::string& input, const std::optional<std::string>& relative) {
    if (!inputs_.try_emplace(platform::PathIdentity(input), input).second) {
      return;
    }
    StBatchFile file{input, "", std::nullopt,
                     relative.has_value() ? *relative + std::string(FileNameOf(input)) : input};
    if (selection_.withOutputs) {
      file.output = OutputFor(input, relative.value_or(""), selection_.outputDir);
      const auto [earlier, isNew] =
          outputs_.try_emplace(platform::PathIdentity(file.output), input);
      if (!isNew) {
        file.failure = "its output " + file.output + " is also the output of " + earlier->second;
      }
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
        files_.push_back(StBatchFile{folder, "", ListingFailure(error), relative});
        listed = false;
        continue;
      }
      found += contents.files.size();
      for (const platform::StName& file : contents.files) {
        if (file.usable) {
          AddFile(file.text, relative);
        } else {
          // What can be shown of the name may name another file: it is never opened.
          files_.push_back(StBatchFile{file.text, "", "its name cannot be handled",
                                       relative + std::string(FileNameOf(file.text))});
        }
      }
      for (auto name = contents.subfolders.rbegin(); name != contents.subfolders.rend(); ++name) {
        pending.emplace_back(folder + separator + *name, relative + *name + separator);
      }
    }
    // A folder named for its cloth files that holds none was most likely named by mistake.
    if (found == 0 && listed && selection_.emptyFolderFails) {
      files_.push_back(StBatchFile{top, "",
                                   selection_.recursive
                                       ? "no .qvr files in this folder or its subfolders"
                                       : "no .qvr files in this folder",
                                   ""});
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
      selector.AddFile(path, std::nullopt);  // a missing file fails when it is read
    }
  }
  return selector.Take();
}

std::uint64_t BatchInputBudget() {
  const std::uint64_t memory = platform::PhysicalMemoryBytes();
  return memory == 0 ? std::uint64_t{1} << 30 : memory / 4;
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

namespace {

// The weights of the items being worked on, held to a budget. Taking and giving back are one
// atomic step each; only an item that does not fit waits, on a lock of its own.
class CBudgetGate {
 public:
  explicit CBudgetGate(std::uint64_t budget) : budget_(budget) {}

  // Waits until the weight fits beside those in flight (or none is), then counts it.
  void Enter(std::uint64_t weight) {
    for (;;) {
      std::uint64_t held = inFlight_.load();
      while (Fits(weight, held)) {
        if (inFlight_.compare_exchange_weak(held, held + weight)) {
          return;
        }
      }
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_.fetch_add(1);
      given_.wait_for(lock, std::chrono::milliseconds(50),
                      [&] { return Fits(weight, inFlight_.load()); });
      waiting_.fetch_sub(1);
    }
  }
  void Leave(std::uint64_t weight) {
    inFlight_.fetch_sub(weight);
    if (waiting_.load() != 0) {
      const std::lock_guard<std::mutex> lock(mutex_);
      given_.notify_all();
    }
  }

 private:
  bool Fits(std::uint64_t weight, std::uint64_t held) const {
    return held == 0 || weight <= budget_ - std::min(budget_, held);
  }

  const std::uint64_t budget_;
  std::atomic<std::uint64_t> inFlight_{0};
  std::atomic<unsigned> waiting_{0};
  std::mutex mutex_;
  std::condition_variable given_;
};

// Items whose result waits for its finish step, handed from the workers to the finishers. A
// worker waits while it holds `capacity` of them already, so that few outputs are open at once.
class CFinishQueue {
 public:
  explicit CFinishQueue(std::size_t capacity) : capacity_(capacity) {}

  void Push(std::size_t item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(item);
    changed_.notify_all();
  }
  // The next item, or none once the queue is closed and empty.
  std::optional<std::size_t> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) {
      return std::nullopt;
    }
    const std::size_t item = items_.front();
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  void Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::deque<std::size_t> items_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace

void RunInOrder(std::size_t count, unsigned jobs,
                const std::function<StFileResult(std::size_t)>& work,
                const std::function<void(std::size_t, StFileResult&)>& emit,
                const std::function<void(std::size_t)>& tick,
                const std::vector<std::uint64_t>& weights, std::uint64_t budget) {
  if (count == 0) {
    return;
  }
  auto weightOf = [&](std::size_t item) { return item < weights.size() ? weights[item] : 0; };
  // Started largest first, so that the last item in flight is not a large one; the results still
  // go out in item order.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return weightOf(a) > weightOf(b); });
  // Each result has a slot of its own, filled by one worker and read by the caller once its flag
  // is up: the workers take items and hand results over without a lock, and never wait for the
  // printing.
  std::vector<std::optional<StFileResult>> results(count);
  std::vector<std::atomic<bool>> done(count);
  std::atomic<std::size_t> nextStart{0};
  std::counting_semaphore<> finished(0);
  CBudgetGate gate(budget);
  const std::size_t threadCount = std::min<std::size_t>(std::max(1u, jobs), count);
  CFinishQueue toFinish(threadCount);
  auto hand = [&](std::size_t item) {
    done[item].store(true, std::memory_order_release);
    finished.release();
  };

  auto worker = [&] {
    for (;;) {
      const std::size_t position = nextStart.fetch_add(1);
      if (position >= count) {
        return;
      }
      const std::size_t item = order[position];
      gate.Enter(weightOf(item));
      results[item] = work(item);
      gate.Leave(weightOf(item));
      if (results[item]->finish) {
        toFinish.Push(item);
      } else {
        hand(item);
      }
    }
  };
  auto finisher = [&] {
    while (const std::optional<std::size_t> item = toFinish.Pop()) {
      StFileResult& result = *results[*item];
      const std::function<void(StFileResult&)> finish = std::move(result.finish);
      result.finish = nullptr;
      finish(result);
      hand(*item);
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::thread> finishers;
  threads.reserve(threadCount);
  finishers.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) {
    threads.emplace_back(worker);
    finishers.emplace_back(finisher);
  }
  for (std::size_t item = 0; item < count; ++item) {
    while (!done[item].load(std::memory_order_acquire)) {
      if (!finished.try_acquire_for(std::chrono::milliseconds(100))) {
        tick(item);
      }
    }
    emit(item, *results[item]);
    results[item].reset();
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  toFinish.Close();
  for (std::thread& thread : finishers) {
    thread.join();
  }
}
