/*
 * Generates repeatable sample data as two CSV texts, one row per property and one row per unit.
 * Every draw comes from one SampleRandom seeded from the options, so the order of the calls fixes
 * the output. For each property a building's units are laid out, their surfaces become coefficient
 * shares per group, and then the property row with the group totals and the unit rows are written.
 * Property and owner names are cut back when they exceed 30 code page 850 bytes.
 */
#include "apps/vurdata/sample.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/fields.h"
#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

// splitmix64: small, and the same numbers on every machine.
struct SampleRandom {
  uint64_t state;
  // Each call advances the state by a fixed step and mixes it with shifts and multiplications.
  // Only unsigned 64-bit arithmetic is used, which wraps the same way everywhere.
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  int64_t Between(int64_t low, int64_t high) {
    // Reduces modulo the width of the range, so Between(1, 480) is 1 + Next() % 480. This needs
    // high to be at least low.
    return low + static_cast<int64_t>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& list) {
    // The index is Next() % N, so every entry of the list can be drawn.
    return list[Next() % N];
  }
};

// The check letter of a tax identifier is this table at the number mod 23.
constexpr std::string_view kLetters = "TRWAGMYFPDXBNJZSQVHLCKE";

constexpr std::array<std::string_view, 32> kStreets = {
    "C. de Balmes",     "C. de Mallorca",     "C. d'Aragó",       "C. de Provença",
    "C. del Rosselló",  "C. de València",     "C. de Còrsega",    "C. de Girona",
    "C. de Muntaner",   "C. d'Aribau",        "C. de Pau Claris", "C. de Sant Pere",
    "C. Major",         "C. de la Indústria", "Pg. de Gràcia",    "Pg. de Sant Joan",
    "Av. Diagonal",     "Av. de Roma",        "Av. Meridiana",    "Rbla. de Catalunya",
    "Pl. de la Vila",   "C. de Sants",        "Trav. de Gràcia",  "C. del Carme",
    "C. de l'Hospital", "C. de Verdi",        "C. de Bailèn",     "Ronda de Sant Pau",
    "C. de Casp",       "C. de Sardenya",     "C. de Llull",      "Rbla. del Poblenou",
};

constexpr std::array<std::string_view, 36> kFirstNames = {
    "Jordi", "Montserrat", "Josep",  "Núria",  "Joan",   "Mercè",  "Pere",     "Anna",
    "Marc",  "Laia",       "Albert", "Marta",  "Xavier", "Roser",  "Jaume",    "Carme",
    "Oriol", "Meritxell",  "Arnau",  "Glòria", "Ramon",  "Teresa", "Francesc", "Neus",
    "Lluís", "Àngels",     "Enric",  "Dolors", "Pau",    "Rosa",   "Miquel",   "Eulàlia",
    "Sergi", "Assumpció",  "Quim",   "Mireia",
};

constexpr std::array<std::string_view, 40> kSurnames = {
    "Puig",     "Vila",   "Ferrer", "Font",   "Serra",  "Soler",  "Pujol",    "Roca",
    "Casals",   "Coll",   "Bosch",  "Riera",  "Vidal",  "Prat",   "Mas",      "Sala",
    "Camps",    "Costa",  "Martí",  "Torres", "Pons",   "Esteve", "Oliveras", "Batlle",
    "Rovira",   "Bonet",  "Roig",   "Comas",  "Marsal", "Canals", "Castells", "Domènech",
    "Fàbregas", "Giralt", "Llobet", "Sunyer", "Vilaró", "Pagès",  "Gassol",   "Tort",
};

// Width in code page 850 bytes, which is what the fields hold.
std::size_t Width(const std::string& utf8) {
  return Utf8ToCp850Lossy(utf8).size();
}

std::string PropertyName(SampleRandom& random) {
  std::string street(random.Pick(kStreets));
  std::string number = std::to_string(random.Between(1, 480));
  std::string name =
      random.Between(0, 2) == 0 ? "Comunitat " + street + " " + number : street + ", " + number;
  // The community form can pass 30 bytes. It then falls back to the plain "street, number" form.
  if (Width(name) > 30) name = street + ", " + number;
  return name;
}

std::string OwnerName(SampleRandom& random) {
  std::string first(random.Pick(kFirstNames));
  // The second surname is drawn again until it differs from the first.
  std::string one(random.Pick(kSurnames)), two(random.Pick(kSurnames));
  while (two == one) two = random.Pick(kSurnames);
  std::string name = first + " " + one + " " + two;
  // When the full name passes 30 bytes, the second surname is dropped.
  if (Width(name) > 30) name = first + " " + one;
  return name;
}

// Floors 1 to 4 take their own suffix; any other number gets "è", so 5 gives "5è".
std::string FloorName(int32_t floor) {
  switch (floor) {
    case 1:
      return "1r";
    case 2:
      return "2n";
    case 3:
      return "3r";
    case 4:
      return "4t";
    default:
      return std::to_string(floor) + "è";
  }
}

// One unit of a building: its designation, its surface (its weight in group A), whether it is a
// shop, and whether it is on the ground floor.
struct SampleUnit {
  std::string designation;
  int64_t surface;  // weight of group A
  bool local = false;
  bool groundFloor = false;
};

// The units of one building from the street up: shops, ground floor, the
// floors with their doors, and an attic on top.
std::vector<SampleUnit> BuildingUnits(SampleRandom& random, int32_t count) {
  // For example, with count 12, 3 doors and 1 shop: 11 units are left, 1 goes to the attic, and
  // since 10 > 6 a ground floor is used. That gives Bxs 1a to 3a, 1r and 2n with three doors each,
  // 3r 1a and then Àtic, 12 units in all.
  std::vector<SampleUnit> units;
  const int32_t doors = static_cast<int32_t>(random.Between(2, 4));
  // Shops appear only in buildings of 8 units or more.
  const int32_t locals = count >= 8 ? static_cast<int32_t>(random.Between(1, 2)) : 0;
  for (int32_t i = 1; i <= locals; ++i)
    units.push_back({"Local " + std::to_string(i), random.Between(120, 400), true, false});
  int32_t left = count - locals;
  const bool attic = left >= 4;
  if (attic) --left;
  // A ground floor is used only when the units left fill more than two floors of doors.
  const bool ground = left > 2 * doors;
  for (int32_t floor = ground ? 0 : 1, door = 1; left > 0; --left) {
    std::string where = floor == 0 ? "Bxs" : FloorName(floor);
    units.push_back(
        {where + " " + std::to_string(door) + "a", random.Between(55, 110), false, floor == 0});
    if (++door > doors) {
      door = 1;
      ++floor;
    }
  }
  if (attic) units.push_back({"Àtic", random.Between(45, 90), false, false});
  return units;
}

// Shares of 100.0000 in proportion to the weights, adding up exactly: each
// unit gets its whole quanta and the quanta left go to the largest remainders.
std::vector<int32_t> SharesOfHundred(const std::vector<int64_t>& weights, int64_t quantum) {
  // With weights {1,1,1} and quantum 100 there are 10000 quanta. Each unit first gets 3333 quanta
  // (333300). The remainders tie, so the stable sort keeps their order and unit 0 gets the last
  // quantum, 333400, for a total of 1000000.
  std::vector<int32_t> shares(weights.size(), 0);
  int64_t total = 0;
  for (int64_t w : weights) total += w;
  // All-zero weights, such as group D in a building without shops, leave every share at 0.
  if (total == 0) return shares;
  const int64_t quanta = 1000000 / quantum;
  int64_t given = 0;
  std::vector<std::pair<int64_t, std::size_t>> remainders;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    int64_t q = weights[i] * quanta / total;
    shares[i] = static_cast<int32_t>(q * quantum);
    given += q;
    remainders.emplace_back(weights[i] * quanta % total, i);
  }
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // The quanta still missing are handed out one at a time, in order of largest remainder.
  for (std::size_t k = 0; given < quanta; ++k, ++given)
    shares[remainders[k % remainders.size()].second] += static_cast<int32_t>(quantum);
  return shares;
}

}  // namespace

// Keeps only the last eight decimal digits and zero-pads them. For example, 42 becomes "00000042"
// followed by the letter at 42 % 23 = 19.
std::string TaxIdWithCheckLetter(uint32_t digits) {
  std::string number = std::to_string(digits % 100000000);
  number.insert(0, 8 - number.size(), '0');
  return number + kLetters[digits % 100000000 % 23];
}

SampleData GenerateSample(const SampleOptions& options) {
  SampleRandom random{options.seed};
  SampleData data;
  data.propertiesCsv = CsvLine(CsvHeader(PropertyDictionary()));
  data.ownersCsv = CsvLine(CsvHeader(OwnerDictionary()));
  for (int32_t code = 1; code <= options.properties; ++code) {
    std::vector<SampleUnit> units = BuildingUnits(random, options.units);
    // Group A: every unit; B (stairs): the dwellings; C (lift): the
    // dwellings above the ground floor; D: the shops. E to G unused.
    std::array<std::vector<int64_t>, 4> weights;
    for (const SampleUnit& u : units) {
      weights[0].push_back(u.surface);
      weights[1].push_back(u.local ? 0 : u.surface);
      weights[2].push_back(u.local || u.groundFloor ? 0 : u.surface);
      weights[3].push_back(u.local ? u.surface : 0);
    }
    // Up to 2000 units the shares move in steps of 100 of the 1000000 that make 100.0000, that is
    // 0.0100; above 2000 units they move in steps of 0.0001.
    const int64_t quantum = units.size() <= 2000 ? 100 : 1;
    std::array<std::vector<int32_t>, 4> shares;
    for (std::size_t g = 0; g < 4; ++g) shares[g] = SharesOfHundred(weights[g], quantum);

    std::vector<std::string> property{std::to_string(code), PropertyName(random)};
    // The property row has the code, the name and six totals for groups B to G; group A has no
    // column here. A group whose weights are all zero totals 0.0000, and E to G are always 0.0000.
    for (std::size_t g = 1; g < 7; ++g) {
      bool used = g < 4 && !shares[g].empty();
      int64_t sum = 0;
      if (used)
        for (int32_t s : shares[g]) sum += s;
      property.push_back(FormatFixed4(static_cast<int32_t>(sum)));
    }
    data.propertiesCsv += CsvLine(property);

    for (std::size_t i = 0; i < units.size(); ++i) {
      std::vector<std::string> owner{
          std::to_string(code), std::to_string(i + 1), units[i].designation, OwnerName(random),
          TaxIdWithCheckLetter(static_cast<uint32_t>(random.Between(1000000, 99999999)))};
      // A unit row has the property code, the unit number from 1, the designation, the owner, the
      // tax identifier, then seven shares for A to G, with E to G at zero.
      for (std::size_t g = 0; g < 7; ++g) owner.push_back(FormatFixed4(g < 4 ? shares[g][i] : 0));
      data.ownersCsv += CsvLine(owner);
    }
  }
  return data;
}

}  // namespace vur::vurdata
