// Windows has no libbacktrace and its DbgHelp reads only Microsoft's debug formats: the stack comes from the
// unwind tables that every x64 image carries, and the names from the COFF symbol table that a MinGW link leaves in
// the exe, read from the exe's file. Every line also gives the module and offset, which addr2line resolves when
// the names are missing (a stripped exe, a system DLL).
#include <windows.h>
// After windows.h, which it needs.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "app/call_stack.h"

namespace qn {
namespace {

std::string demangle(const std::string& name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string text = status == 0 && plain != nullptr ? plain : name;  // C names stay as they are
    std::free(plain);
    return text;
}

struct FunctionSymbol {
    DWORD rva = 0;
    std::string name;
};

// The functions of one image, by start address; empty when its file has no symbol table.
std::vector<FunctionSymbol> read_function_symbols(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    auto read_at = [&file](std::streamoff offset, void* into, std::size_t size) {
        file.seekg(offset);
        return static_cast<bool>(file.read(static_cast<char*>(into), static_cast<std::streamsize>(size)));
    };
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    if (!read_at(0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !read_at(dos.e_lfanew, &signature, sizeof signature) || signature != IMAGE_NT_SIGNATURE ||
        !read_at(dos.e_lfanew + 4, &header, sizeof header) || header.PointerToSymbolTable == 0) {
        return {};
    }
    std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
    const std::streamoff section_table = dos.e_lfanew + 4 + sizeof header + header.SizeOfOptionalHeader;
    std::vector<char> table(static_cast<std::size_t>(header.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL);
    DWORD strings_size = 0;
    if (!read_at(section_table, sections.data(), sections.size() * sizeof(IMAGE_SECTION_HEADER)) ||
        !read_at(header.PointerToSymbolTable, table.data(), table.size()) ||
        !read_at(header.PointerToSymbolTable + static_cast<std::streamoff>(table.size()), &strings_size, 4)) {
        return {};
    }
    // The string table's size counts its own four bytes.
    std::vector<char> strings(std::max<DWORD>(strings_size, 4));
    if (strings_size > 4 && !read_at(header.PointerToSymbolTable + static_cast<std::streamoff>(table.size()),
                                     strings.data(), strings_size)) {
        return {};
    }
    strings.push_back('\0');

    std::vector<FunctionSymbol> functions;
    for (std::size_t i = 0; i < header.NumberOfSymbols; ++i) {
        IMAGE_SYMBOL symbol;
        std::memcpy(&symbol, table.data() + i * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
        const bool function =
            ISFCN(symbol.Type) && symbol.SectionNumber > 0 && symbol.SectionNumber <= header.NumberOfSections &&
            (symbol.StorageClass == IMAGE_SYM_CLASS_EXTERNAL || symbol.StorageClass == IMAGE_SYM_CLASS_STATIC);
        if (function) {
            std::string name;
            if (symbol.N.Name.Short != 0) {
                name.assign(reinterpret_cast<const char*>(symbol.N.ShortName),
                            strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
            } else if (symbol.N.Name.Long < strings.size()) {
                name = strings.data() + symbol.N.Name.Long;
            }
            functions.push_back({sections[symbol.SectionNumber - 1].VirtualAddress + symbol.Value, std::move(name)});
        }
        i += symbol.NumberOfAuxSymbols;
    }
    std::sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) { return a.rva < b.rva; });
    return functions;
}

// The name of the function around `rva` in `module`, or an empty string.
std::string function_at(HMODULE module, const std::wstring& path, DWORD rva) {
    // Read once per image; only a failure ever asks.
    static std::mutex mutex;
    static std::map<HMODULE, std::vector<FunctionSymbol>> images;
    std::lock_guard lock(mutex);
    auto image = images.find(module);
    if (image == images.end()) {
        image = images.emplace(module, read_function_symbols(path)).first;
    }
    const auto& functions = image->second;
    auto after = std::upper_bound(functions.begin(), functions.end(), rva,
                                  [](DWORD value, const FunctionSymbol& f) { return value < f.rva; });
    return after == functions.begin() ? std::string() : demangle(std::prev(after)->name);
}

}  // namespace

[[gnu::noinline]] CallStack capture_call_stack(std::size_t skip, std::size_t max_frames) {
    CallStack calls(max_frames);
    // One more frame for this function itself.
    const USHORT captured = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), static_cast<DWORD>(max_frames),
                                                  const_cast<void**>(calls.data()), nullptr);
    calls.resize(captured);
    return calls;
}

CallStack call_stack_of_context(const void* context, std::size_t max_frames) {
    CallStack calls;
    CONTEXT frame = *static_cast<const CONTEXT*>(context);
    // One past the faulting instruction, so that describe_call's step back lands on it.
    calls.push_back(reinterpret_cast<const void*>(frame.Rip + 1));
    while (calls.size() < max_frames) {
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(frame.Rip, &image_base, nullptr);
        if (function != nullptr) {
            void* handler_data = nullptr;
            DWORD64 establisher_frame = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, frame.Rip, function, &frame, &handler_data,
                             &establisher_frame, nullptr);
        } else {
            // A leaf function keeps no frame: its return address is on top of the stack.
            if (frame.Rsp == 0) break;
            frame.Rip = *reinterpret_cast<const DWORD64*>(frame.Rsp);
            frame.Rsp += 8;
        }
        if (frame.Rip == 0) break;
        calls.push_back(reinterpret_cast<const void*>(frame.Rip));
    }
    return calls;
}

CallSite describe_call(const void* return_address) {
    // One byte back from the return address lies inside the call itself, even for a call that never returns.
    const auto address = reinterpret_cast<ULONG_PTR>(return_address) - 1;
    char text[64];
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module)) {
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
        return {{}, text};
    }
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(module, path, MAX_PATH);
    const wchar_t* file_name = path;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'/') file_name = c + 1;
    }
    const auto rva = static_cast<DWORD>(address - reinterpret_cast<ULONG_PTR>(module));
    std::snprintf(text, sizeof text, "%ls+0x%lx", file_name, static_cast<unsigned long>(rva));
    CallSite site{function_at(module, path, rva), text};
    if (!site.function.empty()) {
        site.text = site.function + " (" + site.text + ")";
    }
    return site;
}

}  // namespace qn
