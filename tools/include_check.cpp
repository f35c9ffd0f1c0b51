// Checks the include arrows against the build's include maps:
//
//   zor_include_check <source root> <include map>... [--if-built <include map> <folder>]...
//
// A map given with --if-built belongs to a build that may not have been made
// (the page's): when it is missing, the folder only that build covers is
// left out of the check, and a line says so.
//
// Each map line names a folder, its target's sources, the include
// directories the target compiles with and the outside libraries' headers
// it may include. Every source of the target and every header in the folder
// may include, in quotes, only headers those directories hold, by their path
// from the top: never by a relative path, and no project header in angle
// brackets; an outside library's header named for any folder only where it
// is named (the programs below may use them all). Every folder of the tree that holds code must be
// in a map, apart from the programs that are no library (tests, benchmarks,
// fuzz targets, tools, the icon maker in desktop/), which the compiler alone
// holds. Prints each fault; exits 1 when there is one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Folder {
  std::set<std::string> sources;  // file names within the folder
  std::vector<fs::path> include_dirs;
  std::set<std::string> third_party;  // outside libraries' headers it may include
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool IsCode(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp";
}

// Folders that hold programs rather than libraries, and what is not source.
bool IsLeaf(const std::string& folder) {
  static const std::vector<std::string> kLeaves = {"tests", "bench", "fuzz", "tools", "desktop"};
  const std::string top = folder.substr(0, folder.find('/'));
  return std::find(kLeaves.begin(), kLeaves.end(), top) != kLeaves.end() || top.rfind("build", 0) == 0 ||
         top.front() == '.' || folder.find("node_modules") != std::string::npos;
}

int CheckFile(const fs::path& root, const std::string& folder, const fs::path& file, const Folder& rules,
              const std::set<std::string>& third_party) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::ifstream in(file);
  std::string line;
  int faults = 0;
  const std::string where = folder + "/" + file.filename().string();
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch m;
    if (!std::regex_search(line, m, kInclude)) continue;
    const std::string name = m[2];
    const auto fault = [&](const std::string& what) {
      std::printf("%s:%d: #include %s%s%s %s\n", where.c_str(), number, m[1] == "<" ? "<" : "\"",
                  name.c_str(), m[1] == "<" ? ">" : "\"", what.c_str());
      ++faults;
    };
    if (m[1] == "<") {
      if (name.find('/') != std::string::npos && fs::exists(root / name)) {
        fault("names a project header in <>");
      } else if (!IsLeaf(folder) && third_party.count(name) != 0 && rules.third_party.count(name) == 0) {
        fault("is an outside library's header that " + folder + "/'s target does not name");
      }
      continue;
    }
    if (name.front() == '.' || name.front() == '/' || name.find("/../") != std::string::npos) {
      fault("is a relative path; include by the path from the top");
      continue;
    }
    const bool reachable = std::any_of(rules.include_dirs.begin(), rules.include_dirs.end(),
                                       [&](const fs::path& dir) { return fs::exists(dir / name); });
    if (!reachable) fault("is not exposed to " + folder + "/ by any library its target links");
  }
  return faults;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <source root> <include map>... [--if-built <include map> <folder>]...\n",
                 argv[0]);
    return 2;
  }
  const fs::path root = fs::weakly_canonical(argv[1]);
  std::map<std::string, Folder> folders;
  std::set<std::string> third_party;
  std::set<std::string> unbuilt;  // folders whose build has not been made
  for (int i = 2; i < argc; ++i) {
    const bool optional = std::string(argv[i]) == "--if-built";
    if (optional && i + 2 >= argc) {
      std::fprintf(stderr, "%s: --if-built takes an include map and a folder\n", argv[0]);
      return 2;
    }
    const char* path = optional ? argv[++i] : argv[i];
    std::ifstream map(path);
    if (!map && optional) {
      unbuilt.insert(argv[++i]);
      std::printf("%s: not built, so %s/ is not checked\n", path, argv[i]);
      continue;
    }
    if (optional) ++i;
    if (!map) {
      std::printf("%s: no include map (is that build configured?)\n", path);
      return 1;
    }
    std::string line;
    while (std::getline(map, line)) {
      std::vector<std::string> fields;
      std::stringstream in(line);
      std::string field;
      while (std::getline(in, field, '\t')) fields.push_back(field);
      if (fields.empty() || fields[0].empty()) continue;
      fields.resize(4);
      Folder& folder = folders[fields[0]];
      for (const std::string& source : Split(fields[1], '|')) {
        folder.sources.insert(fs::path(source).filename().string());
      }
      for (const std::string& dir : Split(fields[2], '|')) folder.include_dirs.emplace_back(dir);
      for (const std::string& header : Split(fields[3], '|')) {
        folder.third_party.insert(header);
        third_party.insert(header);
      }
    }
  }

  int faults = 0;
  for (const auto& [name, rules] : folders) {
    const fs::path dir = root / name;
    if (!fs::is_directory(dir)) {
      std::printf("%s/: in the include map but not in the tree\n", name.c_str());
      ++faults;
      continue;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const fs::path& file = entry.path();
      if (!entry.is_regular_file() || !IsCode(file)) continue;
      if (file.extension() == ".h" || rules.sources.count(file.filename().string()) != 0) {
        faults += CheckFile(root, name, file, rules, third_party);
      }
    }
  }

  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) continue;
    const std::string folder = fs::relative(it->path(), root).string();
    if (IsLeaf(folder) || unbuilt.count(folder) != 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (folders.count(folder) != 0) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(it->path())) {
      if (entry.is_regular_file() && IsCode(entry.path())) {
        std::printf("%s/: holds code but no library's include map covers it\n", folder.c_str());
        ++faults;
        break;
      }
    }
  }
  if (faults != 0) std::printf("%d include fault(s)\n", faults);
  return faults == 0 ? 0 : 1;
}
