// Runs a package's LaunchConditions action with Windows Installer's own
// evaluator, after setting properties the installer sets from the installing
// account (UserSID, LocalAppDataFolder), which no command line can set:
//   launch_conditions.exe <package> [NAME=VALUE...]
// Prints "allowed", or "refused: <the message Windows Installer shows>".
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide.h"

namespace {

// The message of the first condition that does not hold, formatted as
// Windows Installer shows it ([UserSID] and the like filled in).
std::wstring Refusal(MSIHANDLE package) {
    MSIHANDLE database = MsiGetActiveDatabase(package), view = 0, row = 0;
    std::wstring message;
    if (database &&
        MsiDatabaseOpenViewW(database, L"SELECT `Condition`, `Description` FROM `LaunchCondition`", &view) ==
            ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS) {
        while (message.empty() && MsiViewFetch(view, &row) == ERROR_SUCCESS) {
            wchar_t condition[1024] = {};
            DWORD size = 1024;
            MsiRecordGetStringW(row, 1, condition, &size);
            if (MsiEvaluateConditionW(package, condition) == MSICONDITION_FALSE) {
                MSIHANDLE text = MsiCreateRecord(1);
                wchar_t description[1024] = {}, formatted[2048] = {};
                size = 1024;
                MsiRecordGetStringW(row, 2, description, &size);
                MsiRecordSetStringW(text, 0, description);
                size = 2048;
                MsiFormatRecordW(package, text, formatted, &size);
                message = formatted;
                MsiCloseHandle(text);
            }
            MsiCloseHandle(row);
        }
    }
    if (view) MsiCloseHandle(view);
    if (database) MsiCloseHandle(database);
    return message;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using quenlith::platform::win32::Narrow;
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch_conditions.exe <package> [NAME=VALUE...]\n");
        return 2;
    }
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    MSIHANDLE package = 0;
    if (const UINT opened = MsiOpenPackageExW(argv[1], MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, &package);
        opened != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot open %s: %u\n", Narrow(argv[1]).c_str(), opened);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::wstring setting = argv[i];
        const auto equals = setting.find(L'=');
        if (equals == std::wstring::npos) continue;
        MsiSetPropertyW(package, setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
    }
    const UINT result = MsiDoActionW(package, L"LaunchConditions");
    if (result == ERROR_SUCCESS) {
        std::printf("allowed\n");
    } else {
        std::printf("refused: %s\n", Narrow(Refusal(package)).c_str());
    }
    MsiCloseHandle(package);
    return 0;
}
