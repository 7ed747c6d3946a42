#pragma once
// The content security policy sent with the HTML pages of the application's own origin.
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The policy with the hash sources appended to its script-src directive; the other directives
// are kept as they are.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> file_hashes,
                                      std::span<const std::string_view> page_hashes);

}  // namespace shell
