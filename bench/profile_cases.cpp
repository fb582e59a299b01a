#include "bench/profile_cases.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bench/pe_folders.h"

namespace fs = std::filesystem;

namespace bench {

// --profile against --clean --system-dir on Wine's folder: the profile's size
// in gzip form, and for msidb.exe and the EXE importing every DLL of the
// folder (each copied out of it, so that every module is found in the system
// directory) the run with the profile against the run with the folder, its
// loading included, runs taken in turn.
bool profileCases(const Options& o, std::vector<ProfileResult>& results, double& profileMiB) {
  if (!fs::exists(std::string(kWineModules) + "/kernel32.dll")) {
    std::printf("(no Wine modules in %s: the profile cases are left out)\n", kWineModules);
    return true;
  }
  const std::string dir = o.work + "/profile";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string profile = dir + "/wine.json.gz";
  if (runChild({o.tool, "--save-profile", profile, "--system-dir", kWineModules}).status != 0) {
    std::fprintf(stderr, "cannot save %s\n", profile.c_str());
    return false;
  }
  profileMiB = static_cast<double>(fs::file_size(profile)) / kMiB;
  std::vector<std::string> dlls;
  for (const fs::directory_entry& e : fs::directory_iterator(kWineModules)) {
    std::string name = e.path().filename().string();
    if (name.ends_with(".dll")) dlls.push_back(name);
  }
  std::sort(dlls.begin(), dlls.end());
  fs::copy_file(std::string(kWineModules) + "/msidb.exe", dir + "/msidb.exe");
  if (!bench::writeImporter(dir + "/tavrenik-imports-all.exe", dlls)) return false;
  const int runs = std::max(o.runs, 15);
  for (const std::string target : {"msidb.exe", "tavrenik-imports-all.exe"}) {
    for (const bool exports : {false, true}) {
      std::vector<std::string> withFolder = {o.tool, "--stdout"};
      std::vector<std::string> withProfile = {o.tool, "--stdout"};
      if (exports) {
        withFolder.push_back("--exports");
        withProfile.push_back("--exports");
      }
      for (const std::string& a : {std::string("--clean"), std::string("--system-dir"), std::string(kWineModules),
                                   dir + "/" + target})
        withFolder.push_back(a);
      for (const std::string& a : {std::string("--profile"), profile, dir + "/" + target}) withProfile.push_back(a);
      Accumulator folder, withIt;
      runChild(withFolder);  // warm the caches
      runChild(withProfile);
      for (int i = 0; i < runs; ++i) {
        folder.add(runChild(withFolder));
        withIt.add(runChild(withProfile));
      }
      results.push_back({target + (exports ? ", --exports" : ""), folder.figures(), withIt.figures()});
    }
  }
  return true;
}

void printProfileTable(const std::vector<ProfileResult>& results, double profileMiB) {
  std::printf("\n--profile (Wine's folder, %.2f MiB in gzip form) against --clean --system-dir, "
              "runs in turn\n%-36s | %9s %9s | %6s | %9s %9s\n",
              profileMiB, "target", "folder ms", "profile", "ratio", "f cpu", "p cpu");
  for (const ProfileResult& r : results) {
    std::printf("%-36s | %9.2f %9.2f | %6.2f | %9.2f %9.2f\n", r.name.c_str(), r.folder.wallMs, r.profile.wallMs,
                ratio(r.profile.wallMs, r.folder.wallMs), r.folder.cpuMs, r.profile.cpuMs);
  }
}

void printProfileVerdicts(const std::vector<ProfileResult>& results, double profileMiB) {
  if (results.empty()) return;
  std::printf("  %-34s %.2f MiB (at most 2): %s\n", "profile of Wine's folder, gzip", profileMiB,
              verdict(profileMiB <= 2.0));
  for (const ProfileResult& r : results) {
    // Without --exports the bound holds; with it, the figures are shown.
    if (r.name.find("--exports") != std::string::npos) continue;
    const double toFolder = ratio(r.profile.wallMs, r.folder.wallMs);
    std::printf("  %-34s --profile/folder %.2f (at most 1.00): %s\n", r.name.c_str(), toFolder,
                verdict(toFolder <= 1.0));
  }
}

}  // namespace bench
