/*
 * Removes units, or one property together with its units, from the installation's data files.
 * RunDelete opens the owner file, and for a property request also the property file. It gathers
 * the records to remove by a key scan and applies the refusal rules. It then either lists those
 * records (dry run) or deletes them all inside one WriteRun, taking everything back at the first
 * refusal. The Target array carries the gathered records from the gathering phase to the deleting
 * phase.
 */
#include "apps/vurdata/removal.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/write_run.h"

namespace vur::vurdata {
namespace {

// One data file taking part: its dictionary, its host path, its open handle and the records to
// delete. For a unit request the property slot keeps no handle and no records.
struct Target {
  DataFileDictionary dictionary;
  std::string path;
  std::optional<OpenedFile> file;
  std::vector<std::string> records;  // to remove: the units of one property at most
};

}  // namespace

int RunDelete(const Tool& tool, const std::string& root, const DeleteRequest& request) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return tool.Fail(Say(Msg::kNoInstallation, {root}));
  const std::string owner = ReadDataOwnerName(root);
  if (std::optional<Message> bad = CheckOwnerName(owner)) return tool.Fail(*bad);

  const bool properties = request.dictionary.name == PropertyDictionary().name;
  Target targets[2] = {{OwnerDictionary(), {}, {}, {}}, {PropertyDictionary(), {}, {}, {}}};
  for (Target& t : targets) {
    // Only a property request opens the second file. A unit request leaves targets[1].file empty,
    // and the delete loop skips it.
    if (&t == &targets[1] && !properties) break;
    const std::optional<std::string> path =
        InstallationFile(root, "DADES\\" + std::string(t.dictionary.name) + ".dat");
    if (!path) return tool.Fail(Say(Msg::kUnnameableRoot, {root}));
    t.path = *path;
    t.file.emplace(tool.context.engine);
    recman::FileLayout stat;
    if (std::optional<Message> bad =
            OpenAndCheck(*t.file, t.path, owner, request.dryRun ? kOpenReadOnly : kOpenNormal,
                         t.dictionary, stat))
      return tool.Fail(*bad);
  }

  // The property's units, or the one unit asked for.
  Target& units = targets[0];
  // Owner keys begin with the packed property code. Two zero bytes appended give the lowest key of
  // that property, so GetGreaterOrEqual lands on its first unit. The scan stops once the first two
  // key bytes differ from the code.
  const std::string code = PackCode(request.property, 2);
  std::string key = code + std::string(2, '\0'), record;
  int16_t s = units.file->Read(op::kGetGreaterOrEqual, key, record);
  while (s == status::kSuccess && key.compare(0, 2, code) == 0) {
    if (!request.unit || CodesOf(units.dictionary, record).unit == *request.unit)
      units.records.push_back(record);
    s = units.file->Read(op::kGetNext, key, record);
  }
  // End of file only means the property's units ran to the end of the file. Any other status stops
  // the command.
  if (s != status::kSuccess && s != status::kEndOfFile)
    return tool.Fail(ReadStopped(units.path, units.dictionary, s, record));
  if (properties) {
    Target& property = targets[1];
    std::string propertyKey = code;
    s = property.file->Read(op::kGetEqual, propertyKey, record);
    if (s == status::kKeyNotFound)
      return tool.Fail(Say(Msg::kNothingToRemove, {},
                           {Say(Msg::kPropertyName, {std::to_string(request.property)})}));
    if (s != status::kSuccess)
      return tool.Fail(ReadStopped(property.path, property.dictionary, s, {}));
    property.records.push_back(record);
    // A property that still has units is refused unless withUnits is set; for example, property 5
    // with 12 units reports 5 and 12.
    if (!units.records.empty() && !request.withUnits)
      return tool.Fail(Say(Msg::kPropertyHasUnits, {std::to_string(request.property),
                                                    std::to_string(units.records.size())}));
  } else if (units.records.empty()) {
    return tool.Fail(
        Say(Msg::kNothingToRemove, {},
            {request.unit ? Say(Msg::kUnitName,
                                {std::to_string(request.property), std::to_string(*request.unit)})
                          : Say(Msg::kUnitsOfProperty, {std::to_string(request.property)})}));
  }

  if (request.dryRun) {
    for (const Target& t : targets)
      for (const std::string& r : t.records)
        tool.Tell(Say(Msg::kWouldRemove, {std::string(t.dictionary.name)},
                      {RecordName(t.dictionary, r)}));
    tool.Tell(Say(Msg::kDryRunNothingWritten));
    return kExitSuccess;
  }
  WriteRun run;
  if (!run.Begin()) return tool.Fail(Say(Msg::kNoJournal, {std::strerror(errno)}));
  for (Target& t : targets) {
    if (!t.file) continue;
    for (const std::string& gone : t.records) {
      std::string k = KeyValue(t.dictionary, 0, gone), current;
      // Each record is read again by its first key with a no-wait lock, so a record held elsewhere
      // fails at once instead of waiting. The delete then acts on the record as it is now, not as
      // it was gathered.
      s = t.file->Read(op::kGetEqual + op::kLockNoWait, k, current);
      if (s == status::kSuccess) s = run.Delete(*t.file, t.dictionary, current);
      if (s == status::kSuccess) continue;
      const Message what = RecordName(t.dictionary, gone);
      const Message why = s == status::kRecordInUse || s == status::kFileInUse
                              ? HeldByAnother(what, s)
                              : Say(Msg::kEngineRefused, {std::to_string(s)}, {what});
      // TakeBack undoes the deletes made so far. The specific reason is written to err first, and
      // the result of TakeBack picks the final message.
      const bool back = run.TakeBack();
      tool.context.err << "vurdata: " << tool.Text(why) << "\n";
      return tool.Fail(Say(back ? Msg::kNothingWritten : Msg::kNotAllTakenBack));
    }
  }
  // Commit is reached only when every gathered record of every open file was deleted.
  run.Commit();
  for (const Target& t : targets)
    if (t.file)
      tool.Tell(
          Say(Msg::kRemoved, {std::string(t.dictionary.name), std::to_string(t.records.size())}));
  return kExitSuccess;
}

}  // namespace vur::vurdata
