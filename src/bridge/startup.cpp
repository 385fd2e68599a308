/*
 * Turns command-line arguments into documents to open. An argument is either an address with a
 * scheme, handled by from_address, or a file name, joined to the working directory when relative.
 * An address that names no local file still gives an entry, with a refusal in place of the path,
 * and the order of the arguments is kept.
 */
#include "bridge/startup.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "files/identity.h"

namespace mirn {

namespace {

// "scheme:" with a scheme of letters, digits, "+", "-" and "." after a letter,
// followed by "//": anything else is a file name, however odd.
std::string_view address_scheme(std::string_view arg) {
  // The cast keeps bytes above 0x7F from reaching isalpha as negative values, which it does not
  // accept.
  if (arg.empty() || !std::isalpha(static_cast<unsigned char>(arg[0]))) return {};
  std::size_t i = 1;
  while (i < arg.size() &&
         (std::isalnum(static_cast<unsigned char>(arg[i])) || arg[i] == '+' || arg[i] == '-' || arg[i] == '.'))
    ++i;
  if (i < 2 || arg.substr(i, 3) != "://") return {};
  return arg.substr(0, i);
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

CommandLineDocument from_address(std::string_view arg, std::string_view scheme) {
  const std::string shown(arg);
  if (!same_letters(scheme, "file")) return {{}, "Mirn opens only files on this computer, not " + shown + "."};
  std::string_view rest = arg.substr(scheme.size() + 3);
  // Drop a query or fragment: neither names a file.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (slash == std::string_view::npos || !(host.empty() || same_letters(host, "localhost")))
    return {{}, "Mirn opens only files on this computer, not " + shown + "."};
  const std::string path = percent_decode(rest.substr(slash));
  if (path.find('\0') != std::string::npos) return {{}, shown + " is not a file name Mirn can open."};
  return {std::filesystem::path(path).lexically_normal().string(), {}};
}

}  // namespace

std::vector<CommandLineDocument> command_line_documents(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<CommandLineDocument> out;
  for (const auto& a : args) {
    if (a.empty() || a[0] == '-') continue;
    if (const std::string_view scheme = address_scheme(a); !scheme.empty()) {
      out.push_back(from_address(a, scheme));
      continue;
    }
    std::filesystem::path p(a);
    // Joined but not normalised: "../a.md" keeps its dots, unlike a path from an address.
    out.push_back({p.is_absolute() ? p.string() : (std::filesystem::path(cwd) / p).string(), {}});
  }
  return out;
}

}  // namespace mirn
