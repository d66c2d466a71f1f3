/*
 * Keeps the run's table of 40 open data-file slots and wraps the record manager's calls for
 * opening, creating, resetting, describing and reading those files. OpenDataFile claims a free
 * slot found by FindFileSlot and reads the server setting when it is the first file of the run. It
 * then loops on the open call, waiting out a file held by another user and creating a missing one
 * from its dictionary layout. Any final failure goes to FailOpen, which shows a message, closes
 * everything and ends the process through the layer's hooks. ReadKeyInfo caches a slot's record
 * and key lengths from one Stat, and RunFileOperation wraps each read with lock bias, lock waits
 * and the copying of record and key.
 */
#include "records/data_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/settings.h"
#include "platform/cp850.h"
#include "platform/suite_path.h"
#include "recman/connection.h"
#include "recman/little_endian.h"

namespace vur {
namespace {

// The pause between open attempts on a file that another user holds; the lock message appears
// after the first such pause.
constexpr int16_t kOpenRetryMilliseconds = 3000;
// Statuses for a dictionary that cannot serve for the creation: missing (as
// the data file itself), or unreadable / shorter than its length word.
constexpr int16_t kDictionaryMissing = status::kFileNotFound;
constexpr int16_t kDictionaryBroken = status::kIoError;

// One text per language, indexed by session.Language; both the open loop and the read retry loop
// show it on row 24.
constexpr PerLanguage<const char*> kLockMessage{
    "FITXER BLOQUEJAT. ESPEREU UN MOMENT.", "FICHERO BLOQUEADO. ESPERE UN MOMENTO.",
    "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO.", "FICH\xd4R BLOQUEJAT. ESPERATZ UN MOMENT."};

// The prefix of the fatal open message; FailOpen appends the shown file name and the status in
// parentheses.
constexpr PerLanguage<const char*> kOpenFailure{
    "NO ES POT ACCEDIR AL FITXER ", "NO SE PUEDE ACCEDER AL FICHERO ",
    "NOM SE PODE ACEDER AO FICHEIRO ", "NON SE P\xe3T ACCEDIR ATH FICH\xd4R "};

// Used instead of the file prefix when the server setting is unreadable, or when the server is
// unreachable or lost with no more specific cause; it is followed by the setting's key or by the
// host.
constexpr PerLanguage<const char*> kServerFailure{
    "NO ES POT ACCEDIR AL SERVIDOR DE DADES ", "NO SE PUEDE ACCEDER AL SERVIDOR DE DATOS ",
    "NOM SE PODE ACEDER AO SERVIDOR DE DADOS ", "NON SE P\xe3T ACCEDIR ATH SERVIDOR DE DONADES "};

// What the data server answered, by cause: %1 its host, %2 the database,
// %3 the user, %4 the installation's schema (UTF-8; shown in code page 850).
struct ServerTexts {
  const char* notAnswering;
  const char* hostUnknown;
  const char* authRefused;
  const char* databaseMissing;
  const char* refused;
  const char* schemaMissing;
  const char* noTableRight;
  const char* noSchemaRight;
  const char* password;
};

// Indexed by Language like the other tables. ServerTroubleText picks one field per ServerProblem,
// and ServerPasswordText fills the password field with no values.
constexpr PerLanguage<ServerTexts> kServerTexts{
    ServerTexts{
        "EL SERVIDOR DE DADES %1 NO RESPON (BASE DE DADES %2)",
        "NO ES CONEIX CAP SERVIDOR DE DADES AMB EL NOM %1 (BASE DE DADES %2)",
        "EL SERVIDOR DE DADES %1 NO DEIXA ENTRAR L'USUARI %3 A LA BASE DE DADES %2: CAL LA SEVA "
        "CONTRASENYA AL FITXER ~/.pgpass (O EL QUE INDIQUI PGPASSFILE), O QUE L'ADMINISTRADOR DEL "
        "SERVIDOR EL DEIXI ENTRAR",
        "EL SERVIDOR DE DADES %1 NO TÉ CAP BASE DE DADES %2",
        "EL SERVIDOR DE DADES %1 ARA NO ACCEPTA CONNEXIONS (BASE DE DADES %2)",
        "LES DADES DE LA INSTAL·LACIÓ NO SÓN EN AQUEST SERVIDOR: LA BASE DE DADES %2 DE %1 NO TÉ "
        "L'ESQUEMA %4 (Orvo.ini [Dades] Esquema)",
        "L'USUARI %3 NO POT CREAR FITXERS A L'ESQUEMA %4 DEL SERVIDOR DE DADES %1",
        "L'USUARI %3 NO POT CREAR L'ESQUEMA %4 AL SERVIDOR DE DADES %1",
        "LA CONTRASENYA NO VA A Orvo.ini [Dades] Servidor: POSEU-LA AL FITXER DE CONTRASENYES "
        "~/.pgpass (O EL QUE INDIQUI PGPASSFILE)"},
    ServerTexts{
        "EL SERVIDOR DE DATOS %1 NO RESPONDE (BASE DE DATOS %2)",
        "NO SE CONOCE NINGÚN SERVIDOR DE DATOS CON EL NOMBRE %1 (BASE DE DATOS %2)",
        "EL SERVIDOR DE DATOS %1 NO DEJA ENTRAR AL USUARIO %3 EN LA BASE DE DATOS %2: HACE FALTA "
        "SU CONTRASEÑA EN EL FICHERO ~/.pgpass (O EL QUE INDIQUE PGPASSFILE), O QUE EL "
        "ADMINISTRADOR DEL SERVIDOR LO DEJE ENTRAR",
        "EL SERVIDOR DE DATOS %1 NO TIENE NINGUNA BASE DE DATOS %2",
        "EL SERVIDOR DE DATOS %1 AHORA NO ACEPTA CONEXIONES (BASE DE DATOS %2)",
        "LOS DATOS DE LA INSTALACIÓN NO ESTÁN EN ESTE SERVIDOR: LA BASE DE DATOS %2 DE %1 NO "
        "TIENE EL ESQUEMA %4 (Orvo.ini [Dades] Esquema)",
        "EL USUARIO %3 NO PUEDE CREAR FICHEROS EN EL ESQUEMA %4 DEL SERVIDOR DE DATOS %1",
        "EL USUARIO %3 NO PUEDE CREAR EL ESQUEMA %4 EN EL SERVIDOR DE DATOS %1",
        "LA CONTRASEÑA NO VA EN Orvo.ini [Dades] Servidor: PÓNGALA EN EL FICHERO DE CONTRASEÑAS "
        "~/.pgpass (O EL QUE INDIQUE PGPASSFILE)"},
    ServerTexts{
        "O SERVIDOR DE DADOS %1 NON RESPONDE (BASE DE DATOS %2)",
        "NON SE COÑECE NINGÚN SERVIDOR DE DADOS CO NOME %1 (BASE DE DATOS %2)",
        "O SERVIDOR DE DADOS %1 NON DEIXA ENTRAR O USUARIO %3 NA BASE DE DATOS %2: CÓMPRE O SEU "
        "CONTRASINAL NO FICHEIRO ~/.pgpass (OU O QUE INDIQUE PGPASSFILE), OU QUE O ADMINISTRADOR "
        "DO SERVIDOR O DEIXE ENTRAR",
        "O SERVIDOR DE DADOS %1 NON TEN NINGUNHA BASE DE DATOS %2",
        "O SERVIDOR DE DADOS %1 AGORA NON ACEPTA CONEXIÓNS (BASE DE DATOS %2)",
        "OS DATOS DA INSTALACIÓN NON ESTÁN NESTE SERVIDOR: A BASE DE DATOS %2 DE %1 NON TEN O "
        "ESQUEMA %4 (Orvo.ini [Dades] Esquema)",
        "O USUARIO %3 NON PODE CREAR FICHEIROS NO ESQUEMA %4 DO SERVIDOR DE DADOS %1",
        "O USUARIO %3 NON PODE CREAR O ESQUEMA %4 NO SERVIDOR DE DADOS %1",
        "O CONTRASINAL NON VAI EN Orvo.ini [Dades] Servidor: PÓÑAO NO FICHEIRO DE CONTRASINAIS "
        "~/.pgpass (OU O QUE INDIQUE PGPASSFILE)"},
    ServerTexts{
        "ETH SERVIDOR DE DONADES %1 NON RESPON (BASA DE DONADES %2)",
        "NON SE CONEISH CAP SERVIDOR DE DONADES DAMB ETH NOM %1 (BASA DE DONADES %2)",
        "ETH SERVIDOR DE DONADES %1 NON DÈISHE ENTRAR AR UTILIZAIRE %3 ENA BASA DE DONADES %2: "
        "CAU ERA SUA CONTRASENHA EN FICHÈR ~/.pgpass (O ETH QU'INDIQUE PGPASSFILE), O QU'ER "
        "ADMINISTRADOR DETH SERVIDOR LO DÈISHE ENTRAR",
        "ETH SERVIDOR DE DONADES %1 NON A CAP BASA DE DONADES %2",
        "ETH SERVIDOR DE DONADES %1 ARA NON ACCÈPTE CONNEXIONS (BASA DE DONADES %2)",
        "ES DONADES DERA INSTALLACION NON SON EN AGUEST SERVIDOR: ERA BASA DE DONADES %2 DE %1 "
        "NON A ER ESQUÈMA %4 (Orvo.ini [Dades] Esquema)",
        "ER UTILIZAIRE %3 NON PÒT CREAR FICHÈRS EN ESQUÈMA %4 DETH SERVIDOR DE DONADES %1",
        "ER UTILIZAIRE %3 NON PÒT CREAR ER ESQUÈMA %4 EN SERVIDOR DE DONADES %1",
        "ERA CONTRASENHA NON VA EN Orvo.ini [Dades] Servidor: METETZ-LA EN FICHÈR DE CONTRASENHES "
        "~/.pgpass (O ETH QU'INDIQUE PGPASSFILE)"},
};

// A text with %1.. replaced by the values, in code page 850.
std::string Filled(std::string_view text, const std::vector<std::string>& values) {
  // Placeholders run from %1 to %9 and map to values[0] to values[8]. A placeholder past
  // values.size() is dropped, and a % not followed by 1-9 is copied as it stands. Example: "A %2
  // B" with values {"x","y"} gives "A y B".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const std::size_t n = std::size_t(text[i + 1] - '1');
      if (n < values.size()) out += values[n];
      ++i;
      continue;
    }
    out += c;
  }
  // The conversion runs after substitution, so the UTF-8 values are converted together with the
  // text.
  return Utf8ToCp850Lossy(out);
}

void ClearSlot(FileSlot& slot) {
  // Resets every field, the cached layout and key range included, so a reused slot carries nothing
  // over from its former file.
  slot = FileSlot{};
}

DataFileTable& EnsureTable(DataLayer& layer) {
  // Creates the table on first need; SlotAt returns null until this has run.
  if (!layer.table) layer.table.emplace();
  return *layer.table;
}

// The folder keeps its trailing separator, so the three parts concatenate back into a path.
struct SplitName {
  std::string folder;
  std::string baseName;
  std::string extension;
};

// The leftmost "." of the last component separates base name and extension.
SplitName SplitFileName(const std::string& name) {
  SplitName split;
  std::size_t componentStart = 0;
  std::size_t dot = std::string::npos;
  // Scans from the end and stops at the first separator. Each dot seen on the way overwrites dot,
  // so the one kept is the leftmost in the last component. Example: "C:\D\A.B.C" gives folder
  // "C:\D\", base "A" and extension ".B.C".
  for (std::size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    if (c == ':' || c == '\\' || c == '/') {
      componentStart = i + 1;
      break;
    }
    if (c == '.') dot = i;
  }
  split.folder = name.substr(0, componentStart);
  if (dot == std::string::npos) {
    split.baseName = name.substr(componentStart);
    // With no dot the extension defaults to ".dat", so "F" opens as "F.dat".
    split.extension = ".dat";
  } else {
    split.baseName = name.substr(componentStart, dot - componentStart);
    split.extension = name.substr(dot);
  }
  return split;
}

// Reads the creation layout from the dictionary; 0 or the status
// reported for a dictionary that cannot be used.
int16_t ReadDictionary(const std::string& suitePath, std::string& layout) {
  std::ifstream in(HostPath(suitePath), std::ios::binary);
  if (!in) return kDictionaryMissing;
  uint8_t lengthWord[2];
  // The file starts with a 16-bit little-endian word giving the length of the layout that follows.
  if (!in.read(reinterpret_cast<char*>(lengthWord), 2)) return kDictionaryBroken;
  const int16_t length = int16_t(ReadLe16(lengthWord));
  // A length of zero, a negative one (a word above 32767 read as signed) or one larger than the
  // data buffer is refused, because the layout has to fit the creation call's buffer.
  if (length <= 0 || std::size_t(length) > kDataBufferSize) return kDictionaryBroken;
  layout.assign(std::size_t(length), '\0');
  // A file shorter than its length word says is also reported as broken.
  if (!in.read(layout.data(), length)) return kDictionaryBroken;
  return 0;
}

// The data buffer carries the owner name followed by a zero byte, since the array starts zeroed.
// The key buffer carries the path, whose length goes as one byte; kMaxFilePath keeps that length
// at 255 or below.
int16_t CallOpen(DataLayer& layer, FileSlot& slot, const std::string& path) {
  std::array<uint8_t, kDataBufferSize> data{};
  // Never cut: a longer name is refused before the call.
  const std::string& owner = layer.ownerName;
  std::memcpy(data.data(), owner.data(), std::min(owner.size(), kMaxOwnerName));
  // The length counts the terminating zero: a 5-byte owner name sends 6, and an empty one sends 1.
  uint16_t dataLength = uint16_t(owner.size() + 1);
  std::array<uint8_t, kKeyBufferSize> key{};
  std::memcpy(key.data(), path.data(), path.size());
  return layer.recman.Call(op::kOpen, slot.positionBlock.data(), data.data(), &dataLength,
                           key.data(), uint8_t(path.size()), 0);
}

// The dictionary layout is sent padded with spaces to the full buffer, and the whole buffer length
// is passed.
int16_t CallCreate(DataLayer& layer, FileSlot& slot, const std::string& path,
                   const std::string& layout) {
  std::array<uint8_t, kDataBufferSize> data;
  data.fill(' ');
  std::memcpy(data.data(), layout.data(), layout.size());
  uint16_t dataLength = uint16_t(kDataBufferSize);
  std::array<uint8_t, kKeyBufferSize> key{};
  std::memcpy(key.data(), path.data(), path.size());
  return layer.recman.Call(op::kCreate, slot.positionBlock.data(), data.data(), &dataLength,
                           key.data(), uint8_t(path.size()), -1);
}

// Runs an optional hook and skips it when unset, so callers and tests may leave any hook empty.
void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

// The one fatal failure: message, key, everything closed, end of the run.
void FailOpen(DataLayer& layer, const std::string& fileName, int16_t status) {
  // The file as the system names it, "/" and all.
  std::string message = std::string(kOpenFailure[layer.session.Language]) +
                        DataFileShownName(layer, fileName) + " (" + std::to_string(status) + ")";
  // The message is rebuilt only when the files live on a server; otherwise the file message
  // stands.
  if (!layer.server.connection.empty()) {
    // The server is at fault, not the file: named by its host alone, never
    // by the rest of its setting, with the cause the server gave.
    const recman::ConnectionSetting setting =
        recman::ReadConnectionSetting(layer.server.connection);
    // The checks run in order: an unreadable setting, then a password in the setting, then a cause
    // the server reported, then a plain unreachable or lost status. A status that matches none of
    // these keeps the file message.
    if (!setting.readable) {
      message = std::string(kServerFailure[layer.session.Language]) +
                "Orvo.ini [Dades] Servidor (" + std::to_string(status) + ")";
    } else if (setting.hasPassword) {
      message = ServerPasswordText(layer.session.Language);
    } else if (const std::string cause = ServerTroubleText(layer.recman.DataServerTrouble(), status,
                                                           layer.session.Language);
               !cause.empty()) {
      message = cause + " (" + std::to_string(status) + ")";
    } else if (status == status::kServerUnreachable || status == status::kServerLost) {
      message = std::string(kServerFailure[layer.session.Language]) +
                Utf8ToCp850Lossy(setting.host) + " (" + std::to_string(status) + ")";
    }
  }
  // The fatal message goes on row 12. The steps that follow wait for a key, close the ordinary
  // files and all data files, then end the process, in that order.
  if (layer.showMessage) layer.showMessage(12, message);
  Call(layer.beep);
  Call(layer.discardTypedKeys);
  Call(layer.waitForKey);
  Call(layer.removeMessage);
  Call(layer.closeOrdinaryFiles);
  // On a successful reset this clears every slot, so the table is already empty if endProcess
  // returns.
  ResetDataFiles(layer);
  Call(layer.endProcess);
}

// When the slot has a lock mode, RunFileOperation adds 200 to operations in these ranges: 5
// becomes 205, while 14 is left unchanged.
bool TakesLockBias(int16_t operation) {
  return (operation >= 5 && operation <= 13) || operation == 19 ||
         (operation >= 22 && operation <= 24) || (operation >= 33 && operation <= 35);
}

// The number of bytes to copy between the record buffer and a data buffer is the smallest of the
// record length, the returned length and the buffer size. A record length of zero or below gives
// 0. Example: record 300, returned 120 gives 120.
std::size_t CopyLength(int32_t recordLength, std::size_t returned) {
  const std::size_t record = recordLength > 0 ? std::size_t(recordLength) : 0;
  return std::min({record, returned, kDataBufferSize});
}

}  // namespace

FileSlot* SlotAt(DataLayer& layer, int16_t slot) {
  // Slot numbers are 1-based, and slot n is slots[n - 1].
  if (!layer.table || slot < 1 || slot > kDataFileSlots) return nullptr;
  return &layer.table->slots[std::size_t(slot - 1)];
}

FileSlot* OpenSlot(DataLayer& layer, int16_t fileId) {
  // A fileId of 0 is excluded because free slots hold fileId 0, and FindFileSlot would match one
  // of them.
  if (fileId == 0) return nullptr;
  const int16_t slot = FindFileSlot(layer, fileId);
  return slot > 0 ? SlotAt(layer, slot) : nullptr;
}

std::string DataOwnerName(const std::string& rootFolder) {
  return ReadSetting(rootFolder + "Orvo.ini", "Dades", "Propietari");
}

DataServer DataServerSetting(const std::string& rootFolder) {
  const std::string settings = rootFolder + "Orvo.ini";
  DataServer server;
  // The settings file is code page 850; the server is spoken to in UTF-8.
  server.connection = Cp850ToUtf8(ReadSetting(settings, "Dades", "Servidor"));
  // A setting that is empty or only spaces means no server. The whole result comes back empty,
  // which DataFileShownName and FailOpen test through connection.empty().
  if (server.connection.find_first_not_of(' ') == std::string::npos) return {};
  // An empty root folder stands for the current folder.
  server.root = HostPath(rootFolder.empty() ? std::string(".") : rootFolder);
  server.schema = Cp850ToUtf8(ReadSetting(settings, "Dades", "Esquema"));
  // Without an Esquema setting, the schema name is derived from the installation root.
  if (server.schema.empty()) server.schema = recman::SchemaForInstallation(server.root);
  return server;
}

std::string ServerTroubleText(const ServerTrouble& trouble, int16_t status, Language language) {
  const ServerTexts& t = kServerTexts[language];
  const std::vector<std::string> values = {trouble.host, trouble.database, trouble.user,
                                           trouble.schema};
  // The first five causes are named only for the unreachable status. The schema and right causes
  // are named only when a file could not be found, created or accessed. Any other pairing returns
  // empty, so the caller falls back to a generic text.
  const bool unreachable = status == status::kServerUnreachable;
  const bool notMade = status == status::kFileNotFound || status == status::kCreateIoError ||
                       status == status::kAccessDenied;
  switch (trouble.problem) {
    case ServerProblem::kNotAnswering:
      return unreachable ? Filled(t.notAnswering, values) : std::string();
    case ServerProblem::kHostUnknown:
      return unreachable ? Filled(t.hostUnknown, values) : std::string();
    case ServerProblem::kAuthRefused:
      return unreachable ? Filled(t.authRefused, values) : std::string();
    case ServerProblem::kDatabaseMissing:
      return unreachable ? Filled(t.databaseMissing, values) : std::string();
    case ServerProblem::kRefused:
      return unreachable ? Filled(t.refused, values) : std::string();
    case ServerProblem::kSchemaMissing:
      return notMade ? Filled(t.schemaMissing, values) : std::string();
    case ServerProblem::kNoTableRight:
      return notMade ? Filled(t.noTableRight, values) : std::string();
    case ServerProblem::kNoSchemaRight:
      return notMade ? Filled(t.noSchemaRight, values) : std::string();
    case ServerProblem::kLost:
    case ServerProblem::kNone:
      break;
  }
  return {};
}

std::string ServerPasswordText(Language language) {
  return Filled(kServerTexts[language].password, {});
}

std::string DataFileShownName(const DataLayer& layer, const std::string& fileName) {
  // Without a server, the suite path is shown as given.
  if (layer.server.connection.empty()) return ShownSuitePath(fileName);
  // On a server the file is a table of the installation's schema: named by
  // the schema and its name under the installation, as the layer names it.
  std::string name = fileName;
  const std::string& root = layer.session.RootFolder;
  // Strips the root folder when the name starts with it, then turns backslashes into slashes.
  // Example: root "R\", name "R\D\F" and schema s give "s.D/F".
  if (!root.empty() && name.rfind(root, 0) == 0) name.erase(0, root.size());
  for (char& c : name)
    if (c == '\\') c = '/';
  return Utf8ToCp850Lossy(layer.server.schema) + "." + name;
}

// Returns the slot that holds fileId; otherwise minus the highest-numbered free slot; otherwise 0
// when all 40 are taken. Before the table exists, it answers 1 for fileId 0 and -40 for any other
// id, as if every slot were free.
int16_t FindFileSlot(DataLayer& layer, int16_t fileId) {
  if (!layer.table) return fileId == 0 ? 1 : -kDataFileSlots;
  int16_t lastFree = 0;
  for (int16_t n = 1; n <= kDataFileSlots; ++n) {
    const int16_t id = layer.table->slots[std::size_t(n - 1)].fileId;
    // A fileId of 0 matches the first free slot, so looking up 0 gives a positive number whenever
    // any slot is free.
    if (id == fileId) return n;
    if (id == 0) lastFree = n;
  }
  return int16_t(-lastFree);
}

int16_t OpenDataFile(DataLayer& layer, int16_t fileId, const std::string& fileName,
                     uint8_t* recordBuffer) {
  EnsureTable(layer);
  // The table must already exist here, so that a negative answer names a real slot. A positive
  // answer means fileId is already bound, zero means there is no free slot, and a negative one is
  // the free slot to use.
  const int16_t found = FindFileSlot(layer, fileId);
  if (found > 0) return layer_status::kAlreadyOpen;
  if (found == 0) return layer_status::kTableFull;
  const int16_t slotNumber = int16_t(-found);
  FileSlot& slot = *SlotAt(layer, slotNumber);
  // The slot is claimed before the open, so the failure path can recognise it by its fileId and
  // free it.
  ClearSlot(slot);
  slot.fileId = fileId;
  slot.recordBuffer = recordBuffer;

  const SplitName split = SplitFileName(fileName);
  // The joined path is cut to kMaxFilePath both before and after host mapping. This keeps the
  // one-byte length passed to the open and create calls at 255 or below.
  std::string path = (split.folder + split.baseName + split.extension).substr(0, kMaxFilePath);
  path = HostPath(path).substr(0, kMaxFilePath);

  int16_t status = 0;
  bool created = false;
  bool messageShown = false;
  // The owner name is passed whole or not at all.
  if (layer.ownerName.size() > kMaxOwnerName) status = layer_status::kOwnerNameTooLong;
  // Where the files are is read as the first one of the run opens.
  bool othersOpen = false;
  // othersOpen is true when any other slot holds a file. Only the first file of the run reads the
  // server setting and selects the data server.
  for (int16_t n = 1; n <= kDataFileSlots; ++n)
    othersOpen = othersOpen || (n != slotNumber && SlotAt(layer, n)->fileId != 0);
  if (status == 0 && !othersOpen) {
    layer.server = DataServerSetting(layer.session.RootFolder);
    // A password in the settings file is refused, never used: it belongs in
    // the user's password file.
    if (!layer.server.connection.empty() &&
        recman::ReadConnectionSetting(layer.server.connection).hasPassword) {
      // Reported as the unreachable status; FailOpen then finds hasPassword and shows the password
      // text.
      status = status::kServerUnreachable;
    } else {
      status = layer.recman.UseDataServer(layer.server);
    }
  }
  // The loop is entered only when the earlier steps succeeded. Each pass makes one open call, and
  // continue repeats it after a wait or after a creation.
  for (bool trying = status == 0; trying;) {
    status = CallOpen(layer, slot, path);
    if (status == status::kFileInUse) {
      // Held by another user: waited out, and said so after the first wait,
      // as a locked record is.
      layer.clock.SleepMilliseconds(kOpenRetryMilliseconds);
      // The message is shown once, after the first wait, and removed after the loop ends.
      if (!messageShown && layer.showMessage)
        layer.showMessage(24, kLockMessage[layer.session.Language]);
      messageShown = true;
      continue;
    }
    // A file that still cannot be found right after its creation would make
    // this loop endless; it is reported instead.
    if (status == status::kFileNotFound && !created) {
      std::string layout;
      // The dictionary is looked up under the root folder's ddf folder as the base name plus
      // ".xdf", whatever the file's own folder or extension. For example, "X\F.DAT" uses
      // "ddf\F.xdf".
      status = ReadDictionary(layer.session.RootFolder + "ddf\\" + split.baseName + ".xdf", layout);
      // A dictionary that is missing or broken makes its status the failure that is shown.
      if (status != 0) break;
      status = CallCreate(layer, slot, path, layout);
      if (status != 0) break;
      // After a successful create the loop opens again; a second not-found then ends the loop with
      // that status.
      created = true;
      continue;
    }
    trying = false;
  }

  if (messageShown) Call(layer.removeMessage);
  if (status != 0) {
    FailOpen(layer, fileName, status);
    // Only reached when the end of the process is intercepted.
    if (FileSlot* still = SlotAt(layer, slotNumber); still && still->fileId == fileId)
      ClearSlot(*still);
    return status;
  }

  int16_t keyLength = 0, recordLength = 0;
  // The first Stat after the open fills the slot's cached layout. keyValue is sized to key 0's
  // length, clamped to 0..255.
  ReadKeyInfo(layer, fileId, 0, keyLength, recordLength);
  slot.keyValue.assign(std::size_t(std::clamp<int16_t>(keyLength, 0, kMaxKeyLength)), '\0');
  // The record length is taken as unsigned, so a word above 32767 stays positive.
  slot.recordLength = int32_t(uint16_t(recordLength));
  return 0;
}

int16_t ResetDataFiles(DataLayer& layer) {
  // The reset call runs on a scratch position block that is filled with spaces and zeroed
  // afterwards.
  DataFileTable& table = EnsureTable(layer);
  table.scratchPositionBlock.fill(' ');
  uint16_t dataLength = 0;
  const int16_t status = layer.recman.Call(op::kReset, table.scratchPositionBlock.data(), nullptr,
                                           &dataLength, nullptr, 0, 0);
  table.scratchPositionBlock.fill(0);
  // Slots are cleared only when the reset succeeds; after a failure they still describe their
  // files.
  if (status == 0)
    for (FileSlot& slot : table.slots) ClearSlot(slot);
  return status;
}

std::array<uint8_t, kDataBufferSize> StatBuffer(DataLayer& layer, FileSlot& slot) {
  std::array<uint8_t, kDataBufferSize> data{};
  uint16_t dataLength = uint16_t(kDataBufferSize);
  std::array<uint8_t, kKeyBufferSize> key;
  key.fill(' ');
  // The key buffer is spaces with a zero byte at index kMaxKeyLength, and its length is passed as
  // 255.
  key[kMaxKeyLength] = 0;
  // The status is not examined: a failed Stat leaves a zero buffer, which
  // reads as a file without keys.
  layer.recman.Call(op::kStat, slot.positionBlock.data(), data.data(), &dataLength, key.data(),
                    uint8_t(kMaxKeyLength), 0);
  return data;
}

void ReadKeyInfo(DataLayer& layer, int16_t fileId, int16_t keyNumber, int16_t& keyLength,
                 int16_t& recordLength) {
  // Both outputs start at 0, which is what a closed file or an unknown key number leaves.
  keyLength = 0;
  recordLength = 0;
  FileSlot* slot = OpenSlot(layer, fileId);
  if (!slot) return;
  if (!slot->layoutKnown) {
    // A failed Stat reads as a file without keys, and is asked again next
    // time: the call that then reads the file says what is wrong.
    std::array<uint8_t, kDataBufferSize> stat{};
    uint16_t dataLength = uint16_t(kDataBufferSize);
    std::array<uint8_t, kKeyBufferSize> key;
    key.fill(' ');
    key[kMaxKeyLength] = 0;
    const int16_t status = layer.recman.Call(op::kStat, slot->positionBlock.data(), stat.data(),
                                             &dataLength, key.data(), uint8_t(kMaxKeyLength), 0);
    // A too-short data buffer still leaves a usable Stat. Any other failure returns without
    // setting layoutKnown, so the next call asks again.
    if (status != 0 && status != status::kDataBufferTooShort) return;
    // Offset 0 holds the record length and offset 4 the key count. Segment descriptors of 16 bytes
    // start at offset 16, each with its length at +2 and its flags at +4.
    slot->layoutRecordLength = int16_t(ReadLe16(&stat[0]));
    const int32_t keys = ReadLe16(&stat[4]);
    slot->keyLengths.clear();
    int32_t length = 0;
    // A key's segments follow one another, each but the last flagged 0x10.
    for (std::size_t offset = 16;
         offset + 16 <= kDataBufferSize && int32_t(slot->keyLengths.size()) < keys; offset += 16) {
      // The loop stops at the key count or at the buffer end, so a short descriptor list yields
      // fewer keys, and later key numbers read as length 0. Example: segments of 4 (flagged 0x10)
      // and 6 (unflagged) make one key of length 10.
      length += ReadLe16(&stat[offset + 2]);
      if (!(ReadLe16(&stat[offset + 4]) & 0x10)) {
        // Each key length is capped at INT16_MAX.
        slot->keyLengths.push_back(int16_t(std::min<int32_t>(length, INT16_MAX)));
        length = 0;
      }
    }
    slot->layoutKnown = true;
  }
  recordLength = slot->layoutRecordLength;
  if (keyNumber >= 0 && std::size_t(keyNumber) < slot->keyLengths.size())
    keyLength = slot->keyLengths[std::size_t(keyNumber)];
}

int16_t SetLockOptions(DataLayer& layer, int16_t fileId, std::string_view options) {
  // A fileId of 0 maps to slot 0, which fails the check below.
  const int16_t slotNumber = fileId == 0 ? 0 : FindFileSlot(layer, fileId);
  FileSlot* slot = slotNumber > 0 ? SlotAt(layer, slotNumber) : nullptr;
  if (!slot) return layer_status::kFileNotOpen;
  // Letters apply from left to right, so "A+B" saves mode 1 and leaves mode 2. Any other character
  // is ignored.
  for (char c : options) {
    switch (c) {
      case 'D':
      case 'd':
        slot->lockMode = 0;
        break;
      case 'A':
      case 'a':
        slot->lockMode = 1;
        break;
      case 'B':
      case 'b':
        slot->lockMode = 2;
        break;
      case '+':
        // '+' pushes the slot number and the current mode as two bytes.
        layer.LockModeStack.push_back(char(slotNumber));
        layer.LockModeStack.push_back(char(slot->lockMode));
        break;
      case '-':
        // Searches from the end for this slot's most recent pair, restores its mode and removes
        // the pair. When no pair is saved, nothing changes.
        for (std::size_t i = layer.LockModeStack.size() / 2; i-- > 0;) {
          if (uint8_t(layer.LockModeStack[2 * i]) == slotNumber) {
            slot->lockMode = int16_t(uint8_t(layer.LockModeStack[2 * i + 1]));
            layer.LockModeStack.erase(2 * i, 2);
            break;
          }
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

int16_t RunFileOperation(DataLayer& layer, int16_t slotNumber, int16_t operation) {
  FileSlot* slot = SlotAt(layer, slotNumber);
  if (!slot || slot->fileId == 0) return layer_status::kFileNotOpen;
  const int16_t baseOperation = operation;
  // baseOperation keeps the number without the bias, for the padding choice below.
  if (TakesLockBias(operation) && slot->lockMode != 0) operation = int16_t(operation + 200);

  const std::size_t recordLength = CopyLength(slot->recordLength, kDataBufferSize);
  const std::size_t keyLength = std::min(slot->keyValue.size(), kMaxKeyLength);
  // Beyond the key value, the key buffer is padded with zero bytes for greater lookups, 0xff for
  // less lookups and spaces otherwise.
  char padding = ' ';
  if (baseOperation == op::kGetGreater || baseOperation == op::kGetGreaterOrEqual) padding = '\0';
  if (baseOperation == op::kGetLess || baseOperation == op::kGetLessOrEqual) padding = '\xff';

  int failedAttempts = 0;
  bool messageShown = false;
  int16_t status = 0;
  for (;;) {
    // The lock message appears before the second attempt, after one wait.
    if (failedAttempts == 1 && !messageShown) {
      if (layer.showMessage) layer.showMessage(24, kLockMessage[layer.session.Language]);
      messageShown = true;
    }
    std::array<uint8_t, kDataBufferSize> data;
    data.fill(' ');
    // The data buffer is rebuilt on every pass from the caller's record, so a retry sends the same
    // record again.
    if (slot->recordBuffer) std::memcpy(data.data(), slot->recordBuffer, recordLength);
    uint16_t dataLength = uint16_t(recordLength);

    std::array<uint8_t, kKeyBufferSize> key;
    key.fill(uint8_t(padding));
    std::memcpy(key.data(), slot->keyValue.data(), keyLength);

    status =
        layer.recman.Call(uint16_t(operation), slot->positionBlock.data(), data.data(), &dataLength,
                          key.data(), uint8_t(keyLength), int8_t(slot->keyNumber));
    // Only as many bytes as the call returned are copied back, capped at the record length.
    if (slot->recordBuffer)
      std::memcpy(slot->recordBuffer, data.data(), CopyLength(slot->recordLength, dataLength));
    // The key buffer after the call becomes the new key value, kept at the same length.
    slot->keyValue.assign(reinterpret_cast<const char*>(key.data()), keyLength);

    // Only lock mode 1 waits; with mode 2 or no lock, the in-use status is returned at once.
    if ((status == status::kRecordInUse || status == status::kFileInUse) && slot->lockMode == 1) {
      // Waits 1 + 10000·Random() milliseconds, rounded; with Random returning 0.5 that is 5001 ms.
      layer.clock.SleepMilliseconds(int32_t(std::lround(10000.0 * layer.clock.Random() + 1.0)));
      // The count stops at 2, which is enough to tell the first attempt from later ones; the loop
      // retries for as long as the in-use status persists.
      if (failedAttempts < 2) ++failedAttempts;
      continue;
    }
    break;
  }
  if (messageShown) Call(layer.removeMessage);
  return status;
}

}  // namespace vur
