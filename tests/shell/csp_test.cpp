/*
 * Checks the text the shell hands to others: the security policy with its script hashes,
 * notification bodies and the application configuration. The policy under test comes from the real
 * configuration, so a changed directive shows up here as a changed string.
 */
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "shell/app_config.hpp"
#include "shell/csp.hpp"
#include "shell/gtk_desktop.hpp"

using namespace shell;

TEST(SecurityPolicy, AppendsFileThenPageHashesToScriptSrcOnly) {
    AssetTable none;
    std::string policy = build_app_config(none).csp;
    const std::string_view files[] = {"'sha256-AAA='", "'sha256-BBB='"};
    const std::string_view page[] = {"'sha256-CCC='"};
    std::string served = policy_with_script_hashes(policy, files, page);
    EXPECT_EQ(served,
              "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-AAA=' 'sha256-BBB=' 'sha256-CCC='; "
              "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: velvideo: http://velvideo.localhost; "
              "media-src 'self' blob: velvideo: http://velvideo.localhost; "
              "connect-src 'self' ipc: http://ipc.localhost ws://localhost:* velvideo: http://velvideo.localhost; "
              "font-src 'self' data:");
    // The three hashes add 14 characters each, a space and 13 of text, so the served policy above
    // has 333 + 42 = 375.
    EXPECT_EQ(policy.size(), 333u);
    // Without hashes the text must come back unchanged, which holds only while the configured
    // policy is already in the normalised form.
    EXPECT_EQ(policy_with_script_hashes(policy, {}, {}), policy);
}

TEST(SecurityPolicy, NormalisesDirectiveSeparatorsAndLeavesLookalikesAlone) {
    const std::string_view h[] = {"'sha256-X='"};
    // Outer blanks, the blank before a semicolon and empty directives disappear, and the rest is
    // joined again with a semicolon and one space.
    EXPECT_EQ(policy_with_script_hashes("  default-src 'none' ;script-src 'self';; ", h, {}),
              "default-src 'none'; script-src 'self' 'sha256-X='");
    // script-src-elem is another directive; a policy without script-src gets nothing added.
    EXPECT_EQ(policy_with_script_hashes("script-src-elem 'self'; default-src 'self'", h, {}),
              "script-src-elem 'self'; default-src 'self'");
}

TEST(NotificationText, EscapesMarkupOnlyForServersThatReadIt) {
    // The ampersand of the input becomes an entity, but those of the new entities are not escaped
    // a second time.
    EXPECT_EQ(notification_body("<b>a</b> & b.mp4", true), "&lt;b&gt;a&lt;/b&gt; &amp; b.mp4");
    EXPECT_EQ(notification_body("<b>a</b> & b.mp4", false), "<b>a</b> & b.mp4");
    EXPECT_EQ(notification_body("", true), "");
}

TEST(AppConfiguration, CarriesTheVersionAndTheMainWindow) {
    AssetTable none;
    AppConfig c = build_app_config(none);
    EXPECT_EQ(c.version.text, "0.1.0");
    EXPECT_EQ(c.identifier, "com.velmora.app");
    EXPECT_EQ(c.main_window.label, "main");
    EXPECT_EQ(c.main_window.width, 1280);
    EXPECT_EQ(c.main_window.min_height, 680);
    // The update endpoint and key and the analytics service are settings of the build, empty
    // unless it sets them.
    EXPECT_EQ(c.updater.endpoints.empty(), !*build_settings::UPDATE_ENDPOINT);
    // With no endpoint in the list this loop checks nothing; the comparison before it covers that
    // case.
    for (const auto& e : c.updater.endpoints) EXPECT_EQ(e, build_settings::UPDATE_ENDPOINT);
    EXPECT_EQ(c.updater.pubkey, build_settings::UPDATE_PUBKEY);
    EXPECT_EQ(c.analytics.endpoint, build_settings::ANALYTICS_ENDPOINT);
    EXPECT_EQ(c.analytics.app_key, build_settings::ANALYTICS_APP_KEY);
    for (const char* bad : {"0.1", "0.1.0.1", "a.b.c", "0.1.0-", "-1.0.0", ""})
        EXPECT_THROW(parse_version(bad), std::invalid_argument) << bad;
    // Takes a number of two digits, so a parser that read single digits would fail.
    EXPECT_EQ(parse_version("12.3.45").patch, 45);
}
