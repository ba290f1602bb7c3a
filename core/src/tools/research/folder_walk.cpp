#include "tools/research/folder_walk.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "tools/research/search_records.hpp"

namespace {

// Folders held open at once for opening the folders waiting in them.
constexpr std::size_t kMaxHeldForWaiting = 256;
// Folders listed and held open for the reader at once.
constexpr std::size_t kMaxListedAhead = 128;
// Bytes of files read ahead and not yet handed to the reader.
constexpr std::size_t kMaxBytesReadAhead = 16 << 20;

}  // namespace

FolderWalk::FolderWalk(const std::vector<std::string>& roots, ReadAhead read_ahead, std::size_t ahead)
    : read_ahead_(std::move(read_ahead)), ahead_(ahead == 0 ? 1 : ahead) {
  for (const auto& root : roots) waiting_.push_back({root, 0, nullptr});
  try {
    lister_ = std::thread([this] { list_ahead(); });
  } catch (const std::system_error&) {
    // No thread to spare: the reader lists every folder itself.
  }
}

FolderWalk::~FolderWalk() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (lister_.joinable()) lister_.join();
}

std::optional<ListedFolder> FolderWalk::next(std::uint64_t files_wanted) {
  std::unique_lock lock(mutex_);
  files_wanted_ = files_wanted;
  for (;;) {
    if (!listed_.empty()) {
      Listed& first = *listed_.front();
      first.unclaimed = 0;  // what is not read ahead by now, the reader reads
      // A file of it being read ahead is waited for: it is nearly read.
      if (first.reading) {
        changed_.wait(lock);
        continue;
      }
      const std::unique_ptr<Listed> taken = std::move(listed_.front());
      listed_.pop_front();
      read_up_to_ = taken->number + 1;
      files_waiting_ -= taken->folder.files.size();
      // Its files will most likely all be read: the rest are wanted from what waits.
      files_wanted_ -= std::min(files_wanted_, taken->folder.files.size());
      bytes_read_ahead_ -= taken->bytes;
      lock.unlock();
      changed_.notify_all();
      return std::move(taken->folder);
    }
    if (failure_) std::rethrow_exception(failure_);
    if (walked()) return std::nullopt;
    // Nothing to read yet: list the next folder here rather than wait for it.
    if (!list_one(lock, lower_name_)) changed_.wait(lock);
  }
}

void FolderWalk::list_ahead() {
  try {
    list_ahead_until_done();
  } catch (...) {
    // Thrown to the reader, as if it had listed the folder itself.
    {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    changed_.notify_all();
  }
}

void FolderWalk::list_ahead_until_done() {
  std::string lower_name;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (worth_listing_ahead()) {
      list_one(lock, lower_name);
    } else if (Listed* listed = to_read_ahead()) {
      read_one_ahead(lock, *listed);
    } else if (walked()) {
      return;
    } else {
      changed_.wait(lock);
    }
  }
}

FolderWalk::Listed* FolderWalk::to_read_ahead() {
  if (!read_ahead_ || bytes_read_ahead_ >= kMaxBytesReadAhead) return nullptr;
  // The nearest folder the reader is not about to take: what is read ahead is
  // soon handed over, and the two seldom meet.
  std::uint64_t files_before = 0;
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    Listed& listed = *listed_[i];
    files_before += listed.folder.files.size();
    if (files_before > files_wanted_) break;
    if (i != 0 && listed.unclaimed != 0) return &listed;
  }
  return nullptr;
}

void FolderWalk::read_one_ahead(std::unique_lock<std::mutex>& lock, Listed& listed) {
  // `listed` stays in place while it is read: the reader waits for it.
  const std::size_t index = --listed.unclaimed;
  listed.reading = true;
  lock.unlock();
  std::size_t bytes = 0;
  try {
    bytes = read_ahead_(listed.folder, index, listed.folder.read_ahead[index]);
  } catch (...) {
    lock.lock();
    listed.reading = false;
    throw;
  }
  lock.lock();
  listed.reading = false;
  listed.bytes += bytes;
  bytes_read_ahead_ += bytes;
  changed_.notify_all();
}

bool FolderWalk::worth_listing_ahead() const {
  return !waiting_.empty() && taken_ - read_up_to_ < ahead_ && listed_.size() < kMaxListedAhead &&
         files_waiting_ < files_wanted_;
}

bool FolderWalk::list_one(std::unique_lock<std::mutex>& lock, std::string& lower_name) {
  if (waiting_.empty()) return false;
  WaitingFolder waiting = std::move(waiting_.front());
  waiting_.pop_front();
  if (waiting.level > SCAN_MAX_DEPTH) {
    // Breadth first: everything waiting, and everything still to be found
    // in the folders being listed, is as deep or deeper.
    waiting_.clear();
    depth_reached_ = true;
    changed_.notify_all();
    return true;
  }
  const std::uint64_t number = taken_++;
  lock.unlock();
  std::optional<FolderListing> listing = list_waiting_folder(std::move(waiting), lower_name);
  lock.lock();
  out_of_order_.emplace(number, std::move(listing));
  commit_in_order();
  changed_.notify_all();
  return true;
}

void FolderWalk::commit_in_order() {
  for (auto it = out_of_order_.find(committed_); it != out_of_order_.end(); it = out_of_order_.find(committed_)) {
    std::optional<FolderListing> listing = std::move(it->second);
    out_of_order_.erase(it);
    const std::uint64_t number = committed_++;
    if (!listing) continue;
    ListedFolder& listed = listing->listed;
    if (!depth_reached_) {
      // Its folders wait in it while few enough are held, so that a wide tree
      // cannot use up descriptors; past the depth limit they are never opened.
      std::shared_ptr<const fs_io::HeldFolder> parent;
      if (!listing->folder_names.empty() && listed.level < SCAN_MAX_DEPTH &&
          held_for_waiting_->load() < kMaxHeldForWaiting)
        parent = hold_for_waiting(listed.folder);
      for (const auto& name : listing->folder_names)
        waiting_.push_back({fs_io::join(listed.path, name), listed.level + 1, parent});
    }
    if (listed.files.empty()) continue;
    files_waiting_ += listed.files.size();
    if (read_ahead_) listed.read_ahead.resize(listed.files.size());
    const std::size_t files = listed.files.size();
    listed_.push_back(std::make_unique<Listed>(Listed{number, std::move(listed), read_ahead_ ? files : 0}));
  }
}

std::shared_ptr<const fs_io::HeldFolder> FolderWalk::hold_for_waiting(std::shared_ptr<const fs_io::HeldFolder> folder) {
  class Hold {
   public:
    Hold(std::shared_ptr<const fs_io::HeldFolder> folder, std::shared_ptr<std::atomic<std::size_t>> count)
        : folder_(std::move(folder)), count_(std::move(count)) {
      count_->fetch_add(1);
    }
    ~Hold() { count_->fetch_sub(1); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    const fs_io::HeldFolder* folder() const { return folder_.get(); }

   private:
    std::shared_ptr<const fs_io::HeldFolder> folder_;
    std::shared_ptr<std::atomic<std::size_t>> count_;
  };
  auto hold = std::make_shared<const Hold>(std::move(folder), held_for_waiting_);
  return std::shared_ptr<const fs_io::HeldFolder>(hold, hold->folder());
}
