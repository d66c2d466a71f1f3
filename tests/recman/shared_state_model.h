// Two data files of one folder, written together by one engine (the writer)
// while another engine (the reader, standing for another program) reads
// them, against a model of what each may see: random sequences of
// transactions over both files (inserts, updates and deletes in either
// file, ended, aborted, or cut off by the writer's engine going away inside
// one), single writes outside a transaction, and the reader's walks, each
// inside a read snapshot of its own that the writer's steps interleave.
//
// What is compared: a reader's walks inside one snapshot see both files as
// they were committed when the snapshot's first read was made, however many
// transactions end meanwhile; a walk in a new snapshot sees everything
// committed and nothing of a transaction still open or aborted, in both
// files at once; the writer inside its transaction reads its own writes.
// Shared by the unit test (seeded choices) and the fuzz target (the fuzz
// input chooses); no test framework here.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "recman/record_manager.h"
#include "tests/recman/engine_model.h"

namespace vur::model {

class SharedStateRun {
 public:
  using Factory = std::function<std::unique_ptr<RecordManager>()>;
  using Files = std::array<std::map<std::string, std::string>, 2>;  // code -> value

  SharedStateRun(std::string folder, Factory factory)
      : folder_(std::move(folder)), factory_(std::move(factory)) {
    paths_ = {folder_ + "/Finques.dat", folder_ + "/Unitats.dat"};
  }
  ~SharedStateRun() {
    writerFiles_ = {};
    readerFiles_ = {};
    writer_.reset();
    reader_.reset();
  }
  SharedStateRun(const SharedStateRun&) = delete;
  SharedStateRun& operator=(const SharedStateRun&) = delete;

  // Makes both files, then up to maxSteps steps; the first disagreement with
  // the calls that led to it, or nothing.
  std::optional<std::string> Run(Choices& c, int maxSteps) {
    writer_ = factory_();
    reader_ = factory_();
    // Records of 8 bytes: a 4-byte code (key 0, unique) and a 4-byte value.
    Layout layout;
    layout.recordLength = 8;
    layout.keys = {Key{{{0, 4}}, false, false}};
    for (int f = 0; f < 2; ++f) {
      File& w = writerFiles_[std::size_t(f)];
      w.SetData(layout.CreationBuffer());
      w.SetKey(paths_[std::size_t(f)]);
      Expect("create", Call(*writer_, w, op::kCreate, -1), 0);
    }
    OpenAll();
    for (int step = 0; step < maxSteps && !failure_ && !c.Exhausted(); ++step) Step(c);
    if (!failure_) {
      // The end: everything committed is there, in a snapshot of its own.
      if (transaction_) Abort();
      EndReaderSnapshot();
      ReaderWalks(committed_);
    }
    if (!failure_) return std::nullopt;
    std::string out = "last calls:\n";
    for (const std::string& line : log_) out += "  " + line + "\n";
    return out + *failure_;
  }

 private:
  struct File {
    std::array<char, kPositionBlockSize> block{};
    std::array<char, kDataBuffer> data{};
    std::array<char, kKeyBuffer> key{};
    uint16_t dataLength = 0;
    uint8_t keyLength = 0;
    void SetData(std::string_view bytes) {
      data.fill(' ');
      std::copy(bytes.begin(), bytes.end(), data.begin());
      dataLength = uint16_t(bytes.size());
    }
    void SetKey(std::string_view bytes) {
      key.fill('\0');
      std::copy(bytes.begin(), bytes.end(), key.begin());
      keyLength = uint8_t(bytes.size());
    }
  };

  int16_t Call(RecordManager& rm, File& f, uint16_t operation, int8_t keyNumber = 0) {
    const int16_t st = rm.Call(operation, f.block.data(), f.data.data(), &f.dataLength,
                               f.key.data(), f.keyLength, keyNumber);
    log_.push_back(std::string(&rm == writer_.get() ? "writer" : "reader") + " op " +
                   std::to_string(operation) + " -> " + std::to_string(st));
    if (log_.size() > 30) log_.pop_front();
    return st;
  }
  void Fail(const std::string& what) {
    if (!failure_) failure_ = what;
  }
  bool Expect(const std::string& what, int16_t got, int16_t wanted) {
    if (got == wanted) return true;
    Fail(what + ": the engine answered " + std::to_string(got) + ", the model " +
         std::to_string(wanted));
    return false;
  }

  void OpenAll() {
    for (int f = 0; f < 2; ++f) {
      for (auto* pair : {&writerFiles_, &readerFiles_}) {
        File& file = (*pair)[std::size_t(f)];
        file.SetData(std::string(1, '\0'));
        file.SetKey(paths_[std::size_t(f)]);
        RecordManager& rm = pair == &writerFiles_ ? *writer_ : *reader_;
        Expect("open", Call(rm, file, op::kOpen, 0), 0);
      }
    }
  }

  static std::string Code(Choices& c) {
    const uint32_t n = c.Below(40);
    return std::string{'K', char('0' + n / 10), char('0' + n % 10), 'x'};
  }
  static std::string Value(Choices& c) {
    return std::string{char('a' + c.Below(26)), char('a' + c.Below(26)), 'v', 'v'};
  }

  // The state the writer reads: the open transaction's, or what is committed.
  Files& Writing() { return transaction_ ? *transaction_ : committed_; }

  void Step(Choices& c) {
    switch (c.Below(12)) {
      case 0:
        if (!transaction_) {
          if (Expect("begin", writer_->BeginTransaction(), 0)) transaction_ = committed_;
        }
        break;
      case 1:
        if (transaction_) {
          if (Expect("end", writer_->EndTransaction(), 0)) {
            committed_ = *transaction_;
            transaction_.reset();
          }
        }
        break;
      case 2:
        if (transaction_) Abort();
        break;
      case 3:
        if (c.OneIn(6)) RestartWriter();
        break;
      case 4:
      case 5:
      case 6:
        Write(c);
        break;
      case 7:
        WriterWalk(c.Below(2));
        break;
      default:
        ReaderStep(c);
        break;
    }
  }

  void Abort() {
    if (Expect("abort", writer_->AbortTransaction(), 0)) transaction_.reset();
  }

  // The writer's engine goes away, inside a transaction or not, and a new
  // one opens the files: a transaction cut off leaves nothing.
  void RestartWriter() {
    writerFiles_ = {};
    writer_.reset();
    transaction_.reset();
    writer_ = factory_();
    for (int f = 0; f < 2; ++f) {
      File& file = writerFiles_[std::size_t(f)];
      file.SetData(std::string(1, '\0'));
      file.SetKey(paths_[std::size_t(f)]);
      Expect("reopen", Call(*writer_, file, op::kOpen, 0), 0);
    }
    log_.emplace_back("writer restarted");
  }

  // An insert, update or delete of one code in one file.
  void Write(Choices& c) {
    const int f = int(c.Below(2));
    File& file = writerFiles_[std::size_t(f)];
    auto& records = Writing()[std::size_t(f)];
    const std::string code = Code(c), value = Value(c);
    const bool there = records.count(code) > 0;
    file.SetKey(code);
    file.dataLength = uint16_t(kDataBuffer);
    const int16_t found = Call(*writer_, file, op::kGetEqual, 0);
    if (!Expect("get equal before a write", found, there ? 0 : status::kKeyNotFound)) return;
    if (there && std::string(file.data.data(), 8) != code + records[code]) {
      Fail("writer reads " + std::string(file.data.data(), 8) + ", the model " + code +
           records[code]);
      return;
    }
    if (!there) {
      file.SetData(code + value);
      if (Expect("insert", Call(*writer_, file, op::kInsert, 0), 0)) records[code] = value;
    } else if (c.OneIn(2)) {
      file.SetData(code + value);
      if (Expect("update", Call(*writer_, file, op::kUpdate, 0), 0)) records[code] = value;
    } else {
      if (Expect("delete", Call(*writer_, file, op::kDelete, 0), 0)) records.erase(code);
    }
  }

  // A whole walk of one file by one engine.
  std::map<std::string, std::string> WalkOf(RecordManager& rm, File& file) {
    std::map<std::string, std::string> seen;
    file.dataLength = uint16_t(kDataBuffer);
    int16_t st = Call(rm, file, op::kGetFirst, 0);
    for (int n = 0; st == 0 && n < 100; ++n) {
      seen[std::string(file.data.data(), 4)] = std::string(file.data.data() + 4, 4);
      file.dataLength = uint16_t(kDataBuffer);
      st = Call(rm, file, op::kGetNext, 0);
    }
    Expect("end of a walk", st, status::kEndOfFile);
    return seen;
  }

  void WriterWalk(uint32_t f) {
    if (WalkOf(*writer_, writerFiles_[f]) != Writing()[f])
      Fail("the writer's walk of file " + std::to_string(f) + " is not what it wrote");
  }

  // Reads inside the reader's snapshot: a few steps of a walk of one file
  // (the writer may act between them), or the snapshot ended.
  void ReaderStep(Choices& c) {
    if (c.OneIn(5)) {
      EndReaderSnapshot();
      return;
    }
    if (!snapshot_) {
      if (!Expect("begin snapshot", reader_->BeginSnapshot(), 0)) return;
      snapshot_ = committed_;  // what its first read will see
      walking_.reset();
    }
    const std::size_t f = c.Below(2);
    File& file = readerFiles_[f];
    if (!walking_ || *walking_ != f) {
      walking_ = f;
      file.dataLength = uint16_t(kDataBuffer);
      walkSt_ = Call(*reader_, file, op::kGetFirst, 0);
      seen_.clear();
    }
    for (uint32_t n = 1 + c.Below(4); n > 0 && walkSt_ == 0; --n) {
      seen_[std::string(file.data.data(), 4)] = std::string(file.data.data() + 4, 4);
      file.dataLength = uint16_t(kDataBuffer);
      walkSt_ = Call(*reader_, file, op::kGetNext, 0);
    }
    if (walkSt_ == 0) return;
    Expect("end of the reader's walk", walkSt_, status::kEndOfFile);
    if (seen_ != (*snapshot_)[f])
      Fail("the reader's walk of file " + std::to_string(f) +
           " in its snapshot saw another state than the one committed at its start (" +
           std::to_string(seen_.size()) + " records, the model " +
           std::to_string((*snapshot_)[f].size()) + ")");
    walking_.reset();
  }

  void EndReaderSnapshot() {
    if (!snapshot_) return;
    Expect("end snapshot", reader_->EndSnapshot(), 0);
    snapshot_.reset();
    walking_.reset();
  }

  // Both files whole in a snapshot of their own.
  void ReaderWalks(const Files& expected) {
    Expect("begin snapshot", reader_->BeginSnapshot(), 0);
    for (std::size_t f = 0; f < 2; ++f)
      if (WalkOf(*reader_, readerFiles_[f]) != expected[f])
        Fail("file " + std::to_string(f) + " is not what was committed");
    Expect("end snapshot", reader_->EndSnapshot(), 0);
  }

  std::string folder_;
  Factory factory_;
  std::array<std::string, 2> paths_;
  std::unique_ptr<RecordManager> writer_, reader_;
  std::array<File, 2> writerFiles_{}, readerFiles_{};
  Files committed_;
  std::optional<Files> transaction_;
  std::optional<Files> snapshot_;  // the reader's, from its first read
  std::optional<std::size_t> walking_;
  int16_t walkSt_ = 0;
  std::map<std::string, std::string> seen_;
  std::deque<std::string> log_;
  std::optional<std::string> failure_;
};

}  // namespace vur::model
