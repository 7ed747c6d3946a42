/*
 * Collects the runtime's log messages in one process-wide buffer between start and take. The
 * callback converts the texts and appends them. The optional vector is both the buffer and the
 * on/off switch, and one mutex guards it.
 */
#include "analysis/provider/verbose_log.hpp"

#include <mutex>

#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace analysis::provider {

namespace {

struct Capture {
    std::mutex mutex;
    std::optional<std::vector<OrtMessage>> messages;  // present while capturing
};

// Never destroyed: the runtime may still log while the process exits.
Capture& capture() {
    static Capture& c = *new Capture;
    return c;
}

std::string text_or_decode_error(const char* text) {
    std::string_view view(text);
    if (!util::is_valid_utf8(view)) return "<decode error>";
    return std::string(view);
}

}  // namespace

namespace verbose_log {

void start() {
    auto& c = capture();
    std::lock_guard lock(c.mutex);
    c.messages.emplace();
}

std::vector<OrtMessage> take() {
    auto& c = capture();
    std::optional<std::vector<OrtMessage>> taken;
    {
        std::lock_guard lock(c.mutex);
        // The swap empties the buffer and ends the capture in one step, so no message can fall
        // between the two.
        taken.swap(c.messages);
    }
    return taken ? std::move(*taken) : std::vector<OrtMessage>{};
}

bool capturing() {
    auto& c = capture();
    std::lock_guard lock(c.mutex);
    return c.messages.has_value();
}

void append(OrtMessage message) {
    auto& c = capture();
    std::lock_guard lock(c.mutex);
    // Checked again under this lock, since take may have ended the capture after the callback's
    // own test.
    if (c.messages) c.messages->push_back(std::move(message));
}

}  // namespace verbose_log

void ORT_API_CALL capture_callback(void*, OrtLoggingLevel severity, const char* category, const char* logid,
                                   const char* code_location, const char* message) {
    try {
        // Nulls are refused first, because text_or_decode_error builds a string_view, which needs
        // a valid pointer.
        if (!category || !logid || !code_location || !message) return;
        // Spares the text conversions while nothing is being captured.
        if (!verbose_log::capturing()) return;
        verbose_log::append(OrtMessage{text_or_decode_error(code_location), text_or_decode_error(message),
                                       static_cast<std::uint8_t>(severity)});
    } catch (...) {
        // A C callback must not throw; the message is lost.
    }
}

}  // namespace analysis::provider
