// The pieces of the failure ping: the brand taken from a command line, the
// report path from the registry, the user's country, a fresh user id and the
// URL that carries them with the error code to the report server. Sending it
// is SendFailurePing (report/send_failure_ping.h).
#ifndef ZORVAN_REPORT_FAILURE_PING_H_
#define ZORVAN_REPORT_FAILURE_PING_H_

#include <windows.h>

#include <stdint.h>

#include <string>

// The key that may hold the string value "home_path".
extern const wchar_t kUpdaterKeyName[];  // "HKLM\Software\Zorvan\Zorvan Updater"
extern const wchar_t kHomePathValueName[];

// Recorded in the process-wide report-id store when no user id can be made.
constexpr uint32_t kUserIdGuidFailedReportId = 0x0E41DB6B;

// The report server's port: plain HTTP.
constexpr uint16_t kReportPort = 80;

// Longest URL the ping sends: what a 1024-character wvsprintfW buffer holds
// besides its terminator. A longer URL is never cut; it is not sent.
constexpr size_t kMaxUrlLength = 1023;

// What BuildUrl and BuildFailurePingUrl return for a URL longer than
// kMaxUrlLength: HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), 0x8007007A.
constexpr HRESULT kUrlTooLong = static_cast<HRESULT>(0x8007007A);

// The characters after the first "brand=" (case-sensitive, anywhere in the
// text) up to the first one that is not an ASCII letter, digit or "_"; empty
// when there is no "brand=".
std::wstring ExtractBrand(const wchar_t* command_line);

// "/" + home path + "install": the home path is the REG_SZ value home_path
// with a "/" added when it does not end in one, or nothing when the value is
// missing, unreadable or empty. A leading "/" is kept (/x gives //x/install).
std::wstring GetReportPath();

// The ISO two-letter code of the user's nation (GetUserGeoID, GetGeoInfoW),
// as the system writes it. E_POINTER for a null output; when the system has
// no answer, the last error as an HRESULT and *country is left as it was.
// Windows 2000 lacks both calls (they came with XP), so they are looked up in
// kernel32 at run time; a system without them answers as one without an
// answer, with ERROR_PROC_NOT_FOUND as the last error: kNoCountryCalls.
HRESULT GetUserCountryCode(std::wstring* country);

// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND): the system lacks the country calls.
constexpr HRESULT kNoCountryCalls = static_cast<HRESULT>(0x8007007F);

// The two calls GetUserCountryCode makes; a null entry stands for a call the
// system lacks.
struct GeoApi {
  GEOID(WINAPI* get_user_geo_id)(GEOCLASS geo_class);
  int(WINAPI* get_geo_info)(GEOID location, GEOTYPE type, LPWSTR data, int size, LANGID language);
};

// GetUserCountryCode with the calls passed in: kNoCountryCalls when either
// is null, *country left as it was.
HRESULT GetUserCountryCodeWith(const GeoApi& api, std::wstring* country);

// A new GUID in its 36-character upper-case form without braces. When no GUID
// can be made, report id kUserIdGuidFailedReportId is recorded in the
// process-wide store, *user_id is left as it was and the GUID maker's error is
// returned.
HRESULT NewUserId(std::wstring* user_id);

// "http://" (or "https://" for port 443) + host + ":" + port + path, with a
// "/" between port and path when the path does not begin with one.
// kUrlTooLong, leaving *url as it was, when that would be longer than
// kMaxUrlLength characters.
HRESULT BuildUrl(const wchar_t* host, uint16_t port, const wchar_t* path, std::wstring* url);

// The ping's URL for a brand and an error code: the report host on port 80,
// the report path and the query
//   ?ci_app=...&v=...&old_v=&hl=&gl=<country, lowercased>&brand=<brand>
//   &userid=<new user id>&ec=<error code, unsigned decimal>
// with gl or userid empty when the country or the user id cannot be had.
// Values are inserted unchanged. kUrlTooLong when the URL would be longer
// than kMaxUrlLength: it is never cut. A failure leaves *url as it was.
HRESULT BuildFailurePingUrlForBrand(const std::wstring& brand, uint32_t error_code,
                                    std::wstring* url);

// The same with the brand taken from a command line (ExtractBrand).
HRESULT BuildFailurePingUrl(const wchar_t* command_line, uint32_t error_code, std::wstring* url);

// The function that makes GUIDs for NewUserId: CoCreateGuid unless a test
// program set another. A null maker puts CoCreateGuid back.
using GuidMaker = HRESULT(WINAPI*)(GUID* guid);
void SetGuidMakerForTesting(GuidMaker maker);

#endif  // ZORVAN_REPORT_FAILURE_PING_H_
