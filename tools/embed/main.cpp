// ovel-embed: turns a folder of front-end files into an embedded asset set.
//
//   ovel-embed <folder> <output-dir> <function-name>
//
// Writes <output-dir>/assets.bin (the concatenated file data, each file raw
// deflate when that is smaller, else stored) and assets.cpp (which places the
// blob in read-only data, with the row table, the SHA-256 hash source of
// every script file for the policy, the hashes of each HTML page's inline
// scripts, and `const ovel::app::AssetSet& <function-name>()`). Outputs are
// rewritten only when their content changes, so an unchanged front end
// causes no rebuild.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "text/codec.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_if_changed(const fs::path& p, const std::string& content) {
  if (fs::exists(p) && read_file(p) == content) return;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) {
    std::fprintf(stderr, "ovel-embed: cannot write %s\n", p.c_str());
    std::exit(1);
  }
}

std::string deflate(const std::string& data) {
  GZlibCompressor* z = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW, 9);
  std::string out;
  std::vector<char> buf(64 * 1024);
  std::size_t in_pos = 0;
  for (;;) {
    gsize read = 0, written = 0;
    GError* error = nullptr;
    GConverterResult r =
        g_converter_convert(G_CONVERTER(z), data.data() + in_pos, data.size() - in_pos, buf.data(), buf.size(),
                            G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    if (r == G_CONVERTER_ERROR) {
      std::fprintf(stderr, "ovel-embed: deflate failed: %s\n", error->message);
      std::exit(1);
    }
    in_pos += read;
    out.append(buf.data(), written);
    if (r == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(z);
  return out;
}

std::string hash_source(std::string_view bytes) {
  auto digest = ovel::text::sha256(bytes);
  return "'sha256-" + ovel::text::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + "'";
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text of every <script> element without a src attribute, as the
// browser hashes it (the bytes between the start tag and "</script").
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t at = 0;
  while ((at = low.find("<script", at)) != std::string::npos) {
    std::size_t name_end = at + 7;
    if (name_end < low.size() && !(std::isspace(static_cast<unsigned char>(low[name_end])) || low[name_end] == '>' ||
                                   low[name_end] == '/')) {
      at = name_end;
      continue;
    }
    std::size_t tag_end = low.find('>', name_end);
    if (tag_end == std::string::npos) break;
    std::string attrs = low.substr(name_end, tag_end - name_end);
    std::size_t close = low.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t p = attrs.find("src"); p != std::string::npos; p = attrs.find("src", p + 1)) {
      bool starts = p == 0 || std::isspace(static_cast<unsigned char>(attrs[p - 1]));
      std::size_t q = p + 3;
      while (q < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[q]))) ++q;
      if (starts && (q >= attrs.size() || attrs[q] == '=' || std::isspace(static_cast<unsigned char>(attrs[q])))) has_src = true;
    }
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close + 8;
  }
  return out;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ovel-embed <folder> <output-dir> <function-name>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path out_dir = argv[2];
  const std::string function = argv[3];
  if (!fs::is_directory(root)) {
    std::fprintf(stderr, "ovel-embed: %s is not a folder\n", root.c_str());
    return 1;
  }
  fs::create_directories(out_dir);

  std::map<std::string, fs::path> files;  // key -> path, sorted by key
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files["/" + fs::relative(e.path(), root).generic_string()] = e.path();
  if (!files.contains("/index.html")) {
    std::fprintf(stderr, "ovel-embed: %s has no index.html\n", root.c_str());
    return 1;
  }

  std::string blob;
  std::ostringstream rows, hashes, pages, page_lists;
  std::size_t n_hashes = 0, n_pages = 0;
  for (const auto& [key, path] : files) {
    std::string data = read_file(path);
    if (key.ends_with(".js") || key.ends_with(".mjs")) {
      hashes << "    " << cpp_string(hash_source(data)) << ",\n";
      ++n_hashes;
    }
    if (key.ends_with(".html")) {
      page_lists << "constexpr std::string_view kPage" << n_pages << "[] = {";
      auto scripts = inline_scripts(data);
      for (const auto& s : scripts) page_lists << cpp_string(hash_source(s)) << ", ";
      page_lists << "\"\"};\n";
      pages << "    {" << cpp_string(key) << ", std::span<const std::string_view>(kPage" << n_pages << ", "
            << scripts.size() << ")},\n";
      ++n_pages;
    }
    std::string packed = deflate(data);
    bool deflated = packed.size() < data.size();
    const std::string& stored = deflated ? packed : data;
    rows << "    {" << cpp_string(key) << ", " << blob.size() << "u, " << stored.size() << "u, " << data.size()
         << "u, " << (deflated ? "true" : "false") << "},\n";
    blob += stored;
  }

  const fs::path bin = fs::absolute(out_dir / "assets.bin");
  write_if_changed(bin, blob);
  std::string symbol = "ovel_asset_blob_" + function;
  std::ostringstream cpp;
  cpp << "// Generated by ovel-embed from " << root.generic_string() << ". Do not edit.\n"
      << "#include \"app/assets.h\"\n\n"
      << "// The blob goes into read-only data as it is, without a compiler pass over it.\n"
      << "__asm__(\".section .rodata\\n.global " << symbol << "\\n.balign 16\\n" << symbol << ":\\n.incbin \\\"" << bin.string()
      << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace {\n"
      << "constexpr ovel::app::AssetRow kRows[] = {\n" << rows.str() << "};\n"
      << "constexpr std::string_view kHashes[] = {\n" << hashes.str() << "    \"\"};\n"
      << page_lists.str()
      << "constexpr ovel::app::PageHashes kPages[] = {\n" << pages.str() << "};\n"
      << "}  // namespace\n\n"
      << "const ovel::app::AssetSet& " << function << "() {\n"
      << "  static const ovel::app::AssetSet set{" << symbol << ", kRows, std::span<const std::string_view>(kHashes, "
      << n_hashes << "), kPages};\n"
      << "  return set;\n}\n";
  write_if_changed(out_dir / "assets.cpp", cpp.str());
  return 0;
}
