#include "apps/vurdata/migrate.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/data_store.h"
#include "apps/vurdata/installation.h"
#include "core/text.h"
#include "recman/file_layout.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

// A record's checksum: the copy is compared with the original by these,
// record by record in key 0 order, so nothing needs holding the records.
using Digest = std::array<unsigned char, 16>;

Digest DigestOf(const std::string& record) {
  Digest d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(record.data()),
                     record.size(), nullptr, 0);
  return d;
}

// A layout without its counts, to compare two files' layouts.
std::string LayoutWithoutCounts(const std::string& stat) {
  recman::ParsedLayout parsed = recman::ParseCreationLayout(stat);
  if (parsed.status != status::kSuccess) return {};
  parsed.layout.records = 0;
  for (recman::KeyDef& key : parsed.layout.keys) key.distinct = 0;
  return recman::LayoutBytes(parsed.layout);
}

// What a data file holds: its layout and a checksum per record.
struct Contents {
  std::string layout;  // without counts
  std::vector<Digest> records;
  bool operator==(const Contents&) const = default;
};

// Reads a whole open file; the status that ended the walk when it was not
// the end of the file.
int16_t ReadContents(OpenedFile& file, Contents& contents) {
  std::string stat;
  if (int16_t s = file.Stat(stat)) return s;
  contents.layout = LayoutWithoutCounts(stat);
  contents.records.clear();
  const int16_t s = WalkFile(file, [&](const std::string& record) {
    contents.records.push_back(DigestOf(record));
    return true;
  });
  return s == status::kEndOfFile ? status::kSuccess : s;
}

// One data file on its way.
struct FileMove {
  std::string path;     // its host path; on a server, the name it has there
  std::string stat;     // the original's layout, as Stat gives it
  bool sealed = false;  // the original has an owner name
  Contents original;
  std::unique_ptr<OpenedFile> source;  // held exclusively while the move runs
};

class Migration {
 public:
  Migration(const Tool& tool, std::string root, const MigrateRequest& request)
      : tool_(tool), root_(std::move(root)), request_(request) {}
  int Run();

 private:
  std::optional<Message> OpenSources();
  // Whether the target holds the same data already (a move cut short after
  // its copy), nullopt when it holds no data, or a refusal.
  std::optional<Message> LookAtTarget(bool& same);
  std::optional<Message> Copy();
  // Copies the original's records into an open, empty file of the target.
  std::optional<Message> Fill(FileMove& move, OpenedFile& into);
  std::optional<Message> Compare(const FileMove& move, OpenedFile& copy);
  std::optional<Message> Failure(const std::string& path, int16_t s, const InstallationStore& on);
  // The engine that works on the store: the tool's on the original, the
  // migration's own on the target.
  RecordManager& EngineOf(const InstallationStore& on) const {
    return &on == &to_ && target_ ? *target_ : tool_.context.engine;
  }

  const Tool& tool_;
  std::string root_;
  const MigrateRequest& request_;
  std::string owner_;
  InstallationStore from_, to_;
  std::unique_ptr<RecordManager> target_;
  std::vector<FileMove> moves_;
};

std::optional<Message> Migration::Failure(const std::string& path, int16_t s,
                                          const InstallationStore& on) {
  if (std::optional<Message> gone = ServerFailure(on, s, EngineOf(on).DataServerTrouble()))
    return gone;
  return Say(Msg::kCopyFailed, {path, std::to_string(s)});
}

std::optional<Message> Migration::OpenSources() {
  for (const std::string& path : InstallationDataFiles(root_)) {
    FileMove move;
    move.path = path;
    // Whether the original is sealed with an owner name, which the copy
    // must then be sealed with too.
    {
      OpenedFile probe(tool_.context.engine);
      const int16_t s = probe.Open(path, "", kOpenReadOnly);
      if (s == status::kFileNotFound) continue;
      move.sealed = s == status::kInvalidOwner;
      if (s != status::kSuccess && !move.sealed) {
        if (std::optional<Message> gone =
                ServerFailure(from_, s, tool_.context.engine.DataServerTrouble()))
          return gone;
        return OpenFailure(path, s);
      }
    }
    // Nobody writes the original while it is copied and checked.
    move.source = std::make_unique<OpenedFile>(tool_.context.engine);
    if (int16_t s = move.source->Open(path, owner_, kOpenExclusive)) {
      if (std::optional<Message> gone =
              ServerFailure(from_, s, tool_.context.engine.DataServerTrouble()))
        return gone;
      return OpenFailure(path, s);
    }
    if (int16_t s = move.source->Stat(move.stat)) return Failure(path, s, from_);
    if (int16_t s = ReadContents(*move.source, move.original)) return Failure(path, s, from_);
    moves_.push_back(std::move(move));
  }
  if (moves_.empty()) return Say(Msg::kNoDataFiles, {root_});
  return std::nullopt;
}

std::optional<Message> Migration::LookAtTarget(bool& same) {
  same = true;
  bool holdsData = false;
  std::optional<Message> refusal;
  for (const FileMove& move : moves_) {
    OpenedFile file(*target_);
    const int16_t s = file.Open(move.path, owner_, kOpenExclusive);
    if (s == status::kFileNotFound) {
      same = false;
      continue;
    }
    if (s != status::kSuccess) {
      if (std::optional<Message> gone = ServerFailure(to_, s, target_->DataServerTrouble()))
        return gone;
      return OpenFailure(move.path, s);
    }
    Contents there;
    if (int16_t r = ReadContents(file, there)) return Failure(move.path, r, to_);
    if (there == move.original) continue;
    same = false;
    if (!there.records.empty()) {
      holdsData = true;
      if (!refusal)
        refusal = Say(Msg::kTargetHoldsData, {move.path, std::to_string(there.records.size())});
    }
  }
  if (same) return std::nullopt;
  if (holdsData && !request_.force) return refusal;
  return std::nullopt;
}

std::optional<Message> Migration::Fill(FileMove& move, OpenedFile& into) {
  if (move.sealed)
    if (int16_t s = into.SetOwner(owner_)) return Failure(move.path, s, to_);
  int16_t failed = status::kSuccess;
  const int16_t s = WalkFile(*move.source, [&](const std::string& record) {
    failed = into.Insert(record);
    return failed == status::kSuccess;
  });
  if (failed != status::kSuccess) return Failure(move.path, failed, to_);
  if (s != status::kEndOfFile) return Failure(move.path, s, from_);
  return std::nullopt;
}

std::optional<Message> Migration::Compare(const FileMove& move, OpenedFile& copy) {
  Contents read;
  if (int16_t s = ReadContents(copy, read)) return Failure(move.path, s, to_);
  if (read.records.size() != move.original.records.size())
    return Say(Msg::kCopyCountDiffers, {move.path, std::to_string(read.records.size()),
                                        std::to_string(move.original.records.size())});
  for (std::size_t i = 0; i < read.records.size(); ++i)
    if (read.records[i] != move.original.records[i])
      return Say(Msg::kCopyRecordDiffers, {move.path, std::to_string(i + 1)});
  if (read.layout != move.original.layout) return Say(Msg::kCopyLayoutDiffers, {move.path});
  return std::nullopt;
}

// Every file made (replacing what the target held), filled and read back
// inside one transaction of the target (a server transaction, or one of the
// folder's database on this machine): a failure, or the program killed,
// leaves the target as it was.
std::optional<Message> Migration::Copy() {
  if (!to_.OnServer()) {
    std::error_code ec;
    for (const FileMove& move : moves_)
      fs::create_directories(fs::path(move.path).parent_path(), ec);
  }
  Transaction run(*target_);
  if (run.Status() != status::kSuccess) return Failure(root_, run.Status(), to_);
  std::vector<std::unique_ptr<OpenedFile>> copies;
  for (FileMove& move : moves_) {
    if (int16_t s = CreateDataFile(*target_, move.path, move.stat, true))
      return Failure(move.path, s, to_);
    auto& copy = copies.emplace_back(std::make_unique<OpenedFile>(*target_));
    if (int16_t s = copy->Open(move.path, "", kOpenExclusive)) return Failure(move.path, s, to_);
    if (std::optional<Message> bad = Fill(move, *copy)) return bad;
  }
  for (std::size_t i = 0; i < moves_.size(); ++i)
    if (std::optional<Message> bad = Compare(moves_[i], *copies[i])) return bad;
  if (int16_t s = run.End()) return Failure(root_, s, to_);
  for (const FileMove& move : moves_)
    tool_.Tell(Say(Msg::kCopied, {move.path, std::to_string(move.original.records.size())}));
  return std::nullopt;
}

int Migration::Run() {
  std::error_code ec;
  const std::optional<std::string> settings = InstallationFile(root_, "Orvo.ini");
  if (!settings) return tool_.Fail(Say(Msg::kUnnameableRoot, {root_}));
  if (!fs::is_regular_file(*settings, ec)) return tool_.Fail(Say(Msg::kNoInstallation, {root_}));
  if (std::optional<Message> bad = ReadInstallationStore(root_, from_)) return tool_.Fail(*bad);
  if (request_.toServer) {
    if (from_.OnServer()) return tool_.Fail(Say(Msg::kAlreadyOnServer, {root_, from_.host}));
    if (std::optional<Message> bad =
            ServerStoreFor(root_, request_.connection, request_.schema, to_))
      return tool_.Fail(*bad);
  } else {
    if (!from_.OnServer()) return tool_.Fail(Say(Msg::kAlreadyLocal, {root_}));
  }
  owner_ = ReadDataOwnerName(root_);
  if (std::optional<Message> bad = CheckOwnerName(owner_)) return tool_.Fail(*bad);

  if (std::optional<Message> bad = UseStore(tool_.context.engine, from_)) return tool_.Fail(*bad);
  target_ = NewRecordManager();
  if (std::optional<Message> bad = UseStore(*target_, to_)) return tool_.Fail(*bad);
  if (std::optional<Message> bad = OpenSources()) return tool_.Fail(*bad);
  bool same = false;
  if (std::optional<Message> bad = LookAtTarget(same)) return tool_.Fail(*bad);
  if (same) {
    for (const FileMove& move : moves_)
      tool_.Tell(
          Say(Msg::kAlreadyCopied, {move.path, std::to_string(move.original.records.size())}));
  } else if (std::optional<Message> bad = Copy()) {
    return tool_.Fail(*bad);
  }
  // The originals stay held until the installation points at the copy.
  if (std::optional<Message> bad = WriteStoreSetting(root_, to_))
    return tool_.Fail(Say(Msg::kSettingNotSwitched, {tool_.Text(*bad)}));
  moves_.clear();
  if (to_.OnServer())
    tool_.Tell(Say(Msg::kNowOnServer, {to_.host, to_.server.schema}));
  else
    tool_.Tell(Say(Msg::kNowLocal));
  return kExitSuccess;
}

}  // namespace

std::vector<std::string> InstallationDataFiles(const std::string& root) {
  std::map<std::string, std::string> names;  // upper-case name -> as written
  auto gather = [&](std::string_view folder, std::string_view extension) {
    const std::optional<std::string> path = InstallationFile(root, folder);
    std::error_code ec;
    if (!path || !fs::is_directory(*path, ec)) return;
    for (const fs::directory_entry& e : fs::directory_iterator(*path, ec)) {
      if (!e.is_regular_file(ec)) continue;
      const std::string name = e.path().filename().string();
      const std::size_t dot = name.find('.');
      if (dot == std::string::npos || dot == 0 || AsciiUpper(name.substr(dot)) != extension)
        continue;
      names.emplace(AsciiUpper(name.substr(0, dot)), name.substr(0, dot));
    }
  };
  gather("ddf", ".XDF");
  gather("DADES", ".DAT");
  std::vector<std::string> files;
  for (const auto& [upper, name] : names)
    if (std::optional<std::string> path = InstallationFile(root, "DADES\\" + name + ".dat"))
      files.push_back(*path);
  return files;
}

int RunMigrate(const Tool& tool, const std::string& root, const MigrateRequest& request) {
  return Migration(tool, root, request).Run();
}

}  // namespace vur::vurdata
