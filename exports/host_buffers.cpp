/*
 * Writes the answers to the report query and the driver-information query into buffers the host
 * passes, always through CopyToHostBuffer. Only WriteDriverInfo asks the printer anything, and it
 * fills the version buffer twice, first with a fallback.
 */
#include "exports/host_buffers.h"

#include "core/result_messages.h"

namespace tarvik {
namespace {

bool Usable(int32_t length, const char* buffer) { return buffer && length > 0; }

}  // namespace

void WriteReportAnswer(const ReportName& report, int32_t size, char* name, unsigned char* flag) {
    if (report.name) {
        CopyToHostBuffer(name, size, report.name);
    } else if (name && size >= 1) {
        name[0] = '\0';
    }
    if (flag) *flag = report.takesDates ? 1 : 0;
}

int32_t WriteDriverInfo(Printer& printer, int32_t descriptionLength, char* description, int32_t versionLength,
                        char* version, int32_t shortNameLength, char* shortName) {
    const DriverTexts texts = printer.DriverInfo();
    if (Usable(descriptionLength, description)) CopyToHostBuffer(description, descriptionLength, texts.description);
    const bool versionWanted = Usable(versionLength, version);
    // The fallback goes in before the file is read, so it stays when FileVersionText gives
    // nothing. A 7-character version in a 5-byte buffer returns 5.
    if (versionWanted) CopyToHostBuffer(version, versionLength, kFallbackVersion);
    if (Usable(shortNameLength, shortName)) CopyToHostBuffer(shortName, shortNameLength, texts.shortName);
    if (!versionWanted) return 0;
    const std::optional<std::string> text = printer.FileVersionText();
    if (!text) return 0;
    CopyToHostBuffer(version, versionLength, text->c_str());
    const auto length = static_cast<int32_t>(text->size());
    return length < versionLength ? length : versionLength;
}

}  // namespace tarvik
