// Build step: writes a C++ source holding every file under a folder (the
// built page) as the table that assets.h serves.
//   embed_assets DIST_DIR OUT.cpp
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string mimeOf(const fs::path& p) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  };
  auto it = kTypes.find(p.extension().string());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// One string literal per 64 bytes, every byte as a fixed three-digit octal
// escape so no digit that follows can extend it.
void writeBytes(std::ofstream& out, const std::string& data) {
  if (data.empty()) {
    out << "\"\"";
    return;
  }
  for (std::size_t i = 0; i < data.size(); i += 64) {
    out << "\n    \"";
    for (std::size_t j = i; j < std::min(data.size(), i + 64); ++j) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(data[j]));
      out << buf;
    }
    out << '"';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets DIST_DIR OUT.cpp\n";
    return 2;
  }
  fs::path root = argv[1];
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    files.emplace_back("/" + fs::relative(e.path(), root).generic_string(), e.path());
  }
  std::ranges::sort(files);
  if (files.empty() ||
      !std::ranges::any_of(files, [](const auto& f) { return f.first == "/index.html"; })) {
    std::cerr << "embed_assets: no index.html under " << argv[1] << '\n';
    return 1;
  }

  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated from the built page; do not edit.\n"
         "#include \"shell/assets/assets.h\"\n\n#include <cstddef>\n\n"
         "namespace tavrix::assets {\n\nnamespace {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i].second, std::ios::binary);
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    out << "const char kData" << i << "[] =";
    writeBytes(out, data);
    out << ";\nconstexpr std::size_t kSize" << i << " = " << data.size() << ";\n";
  }
  out << "}  // namespace\n\nextern const Asset kPageAssets[];\nextern const std::size_t "
         "kPageAssetCount;\n"
         "const Asset kPageAssets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {\"" << files[i].first << "\", \"" << mimeOf(files[i].second) << "\", {kData" << i
        << ", kSize" << i << "}},\n";
  }
  out << "};\nconst std::size_t kPageAssetCount = " << files.size()
      << ";\n\n}  // namespace tavrix::assets\n";
  out.close();
  if (!out) {
    std::cerr << "embed_assets: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
