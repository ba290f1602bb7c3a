#include "tools/research/folder_walk.hpp"

#include <system_error>
#include <utility>

#include "tools/research/search_records.hpp"

namespace {

// Folders held open at once for opening the folders waiting in them.
constexpr std::size_t kMaxHeldForWaiting = 256;
// Folders listed and held open for the reader at once.
constexpr std::size_t kMaxListedAhead = 128;

}  // namespace

FolderWalk::FolderWalk(const std::vector<std::string>& roots, std::size_t ahead) : ahead_(ahead == 0 ? 1 : ahead) {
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
      ListedFolder folder = std::move(listed_.front().folder);
      read_up_to_ = listed_.front().number + 1;
      files_waiting_ -= folder.files.size();
      listed_.pop_front();
      lock.unlock();
      changed_.notify_all();
      return folder;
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
    changed_.wait(lock, [this] { return stopping_ || walked() || worth_listing_ahead(); });
    if (stopping_ || walked()) return;
    list_one(lock, lower_name);
  }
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
    listed_.push_back({number, std::move(listed)});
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
