#pragma once
// The research scan's walk: breadth first from the approved roots down to the
// depth limit. Folders are listed on a thread of its own ahead of the reader,
// and by the reader too whenever it has nothing listed to read, while their
// results are taken in exactly the order of a walk on one thread: the folders
// found in a folder wait behind those found before it. With nothing to list,
// that thread reads ahead files the reader will come to, each folder from its
// last file. Where no thread can be started the reader lists every folder itself.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/research/folder_listing.hpp"

class FolderWalk {
 public:
  // Reads file `index` of `folder` into `into` on the listing thread; answers
  // the bytes kept there.
  using ReadAhead = std::function<std::size_t(const ListedFolder& folder, std::size_t index, FileReadAhead& into)>;

  // `roots` as resolved paths, walked in this order. The listing thread stays
  // at most `ahead` folders ahead of the reader; without `read_ahead` it only lists.
  explicit FolderWalk(const std::vector<std::string>& roots, ReadAhead read_ahead = {}, std::size_t ahead = 1024);
  // Stops the listing and waits for its thread.
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // The next folder that has files of searched kinds, in the walk's order;
  // none at the end. A folder that cannot be opened is passed over. Folders
  // are listed, and files read, ahead only within the next `files_wanted`
  // files, so that a scan ending at its file limit has not walked further
  // than it needed. A file read ahead has its `read_ahead` filled in.
  std::optional<ListedFolder> next(std::uint64_t files_wanted);

 private:
  struct Listed {
    std::uint64_t number = 0;  // in the order folders were taken
    ListedFolder folder;
    std::size_t unclaimed = 0;  // files before this one are left to the reader
    bool reading = false;       // a file of it is being read ahead now
    std::size_t bytes = 0;      // kept by its files read ahead
  };

  void list_ahead();
  void list_ahead_until_done();
  bool worth_listing_ahead() const;
  // The nearest listed folder after the next one with a file to read ahead,
  // within the files wanted and the bound of bytes; none else.
  Listed* to_read_ahead();
  void read_one_ahead(std::unique_lock<std::mutex>& lock, Listed& listed);
  // Lists the next waiting folder, unlocking while it does; false when none waits.
  bool list_one(std::unique_lock<std::mutex>& lock, std::string& lower_name);
  // Takes in the listings that are next in order: their folders join the queue.
  void commit_in_order();
  bool walked() const { return waiting_.empty() && committed_ == taken_; }
  // `folder` held for the folders waiting in it, counted until the last is opened.
  std::shared_ptr<const fs_io::HeldFolder> hold_for_waiting(std::shared_ptr<const fs_io::HeldFolder> folder);

  const ReadAhead read_ahead_;
  const std::size_t ahead_;
  // Folders held for the folders waiting in them; the last of those may be
  // opened on either thread, and after the walk is gone.
  std::shared_ptr<std::atomic<std::size_t>> held_for_waiting_ = std::make_shared<std::atomic<std::size_t>>(0);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WaitingFolder> waiting_;
  std::uint64_t taken_ = 0;      // folders taken from waiting_, numbered in order
  std::uint64_t committed_ = 0;  // of those, the ones whose listing is taken in
  std::map<std::uint64_t, std::optional<FolderListing>> out_of_order_;
  std::deque<std::unique_ptr<Listed>> listed_;  // folders with files, ready for the reader
  std::size_t bytes_read_ahead_ = 0;    // kept in listed_
  std::uint64_t read_up_to_ = 0;        // folders numbered below are behind the reader
  std::uint64_t files_waiting_ = 0;     // in listed_
  std::uint64_t files_wanted_ = 1;      // as the reader last said
  bool depth_reached_ = false;          // nothing more is opened
  bool stopping_ = false;               // the reader wants no more
  std::exception_ptr failure_;          // what ended the listing thread
  std::string lower_name_;              // the reader's scratch space
  std::thread lister_;
};
