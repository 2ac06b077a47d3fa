#include "platform/launch.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/os_error.h"
#include "platform/win32/shell_launch.h"
#include "platform/win32/wide.h"

namespace quenlith::platform {

namespace win32 {

namespace {

const wchar_t* OrNull(const std::optional<std::wstring>& text) { return text ? text->c_str() : nullptr; }

std::optional<std::wstring> WideOpt(const std::optional<std::u16string>& text) {
    return text ? std::optional<std::wstring>(Wide(*text)) : std::nullopt;
}

// Frees an item list however the function that made it is left.
struct ItemList {
    PIDLIST_ABSOLUTE pidl = nullptr;
    explicit ItemList(const std::wstring& path) : pidl(ILCreateFromPathW(path.c_str())) {}
    ItemList(ItemList&& other) noexcept : pidl(other.pidl) { other.pidl = nullptr; }
    ItemList(const ItemList&) = delete;
    ~ItemList() {
        if (pidl) ILFree(pidl);
    }
};

}  // namespace

Result<void> ShellExecute(const windows::ShellExecuteFields& fields) {
    static_assert(sizeof(SHELLEXECUTEINFOW) == 112);
    const auto verb = WideOpt(fields.verb), parameters = WideOpt(fields.parameters),
               directory = WideOpt(fields.directory), class_name = WideOpt(fields.class_name);
    const std::wstring file = Wide(fields.file);
    SHELLEXECUTEINFOW info{};
    info.cbSize = fields.cb_size;
    info.fMask = fields.mask;
    info.hwnd = nullptr;
    info.lpVerb = OrNull(verb);
    info.lpFile = file.c_str();
    info.lpParameters = OrNull(parameters);
    info.lpDirectory = OrNull(directory);
    info.nShow = fields.show;
    info.lpClass = OrNull(class_name);
    const BOOL returned = ShellExecuteExW(&info);
    if (windows::ShellExecuteSucceeded(returned)) return Ok();
    return Fail(LastOsErrorText());
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return !IsReparseTagNameSurrogate(data.dwReserved0);
}

Result<std::u16string> FullPathName(const std::u16string& path) {
    const std::wstring in = Wide(path);
    std::wstring out(MAX_PATH, L'\0');
    while (true) {
        DWORD n = GetFullPathNameW(in.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
        if (n == 0) return Fail(LastOsErrorText());
        if (n < out.size()) {
            out.resize(n);
            return Utf16(out);
        }
        out.resize(n);  // n is the size needed, terminating NUL included
    }
}

bool PathExists(const std::u16string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::vector<windows::FolderItems>> PrepareRevealPaths(const std::vector<std::string>& paths) {
    return windows::PrepareReveal(paths, &FullPathName, &PathExists);
}

}  // namespace win32

Result<void> LaunchDefault(std::string_view target) {
    const std::wstring path = win32::Wide(target);
    if (win32::IsFolder(path)) {
        // Shown with the folder itself as the one selected item; any failure
        // falls back to exploring it.
        if (auto full = win32::FullPathName(win32::Utf16(path))) {
            const std::wstring folder = win32::Wide(windows::SimplifyVerbatimPath(*full));
            CoInitialize(nullptr);
            win32::ItemList list(folder);
            if (list.pidl) {
                PCUITEMID_CHILD item = reinterpret_cast<PCUITEMID_CHILD>(list.pidl);
                if (SUCCEEDED(SHOpenFolderAndSelectItems(list.pidl, 1, &item, 0))) return Ok();
            }
        }
        return win32::ShellExecute(windows::FolderFallbackFields(target));
    }
    return win32::ShellExecute(windows::LaunchFields(target, std::nullopt));
}

Result<void> LaunchWithProgram(std::string_view target, std::string_view program) {
    return win32::ShellExecute(windows::LaunchFields(target, std::string(program)));
}

Result<void> RevealItems(std::string_view folder, const std::vector<std::string>& items) {
    CoInitialize(nullptr);
    auto convert_failure = [](std::string_view path) {
        return Fail("Failed to convert path '" + std::string(path) + "' to ITEMIDLIST");
    };
    win32::ItemList folder_list(win32::Wide(folder));
    if (!folder_list.pidl) return convert_failure(folder);
    std::vector<win32::ItemList> lists;
    std::vector<PCUITEMID_CHILD> pointers;
    lists.reserve(items.size());
    for (const std::string& item : items) {
        lists.emplace_back(win32::Wide(item));
        if (!lists.back().pidl) return convert_failure(item);
        pointers.push_back(reinterpret_cast<PCUITEMID_CHILD>(lists.back().pidl));
    }
    // A refusal here is not the command's failure: it goes on with the next folder.
    SHOpenFolderAndSelectItems(folder_list.pidl, static_cast<UINT>(pointers.size()), pointers.data(), 0);
    return Ok();
}

}  // namespace quenlith::platform
