#include "platform/libraries/Libraries.h"

#include "platform/libraries/LibraryFunctions.h"

#include <QFileInfo>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if !defined(__x86_64__)
#error "the lazy library stubs are written for x86-64"
#endif

namespace
{

using platform::libraries::Library;

struct LibraryState {
    Library library;
    void* handle = nullptr;
    const char* fileName = nullptr; // none: its own
};

// One per function: where its stub jumps, its name, its library, and the stub's own
// first-call path (the jump target until the function is bound).
struct Slot {
    void* target;
    const char* name;
    LibraryState* library;
    void* firstCall;
};

std::mutex& bindingMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// The libraries' states, named so that the stubs below can point at them.
extern "C" {
#define KIVO_LIBRARY_STATE(name)                                                                                       \
    __attribute__((visibility("hidden"))) LibraryState kivo_library_##name { Library::name };
KIVO_LIBRARY_STATE(avutil)
KIVO_LIBRARY_STATE(avcodec)
KIVO_LIBRARY_STATE(avformat)
KIVO_LIBRARY_STATE(avfilter)
KIVO_LIBRARY_STATE(swscale)
KIVO_LIBRARY_STATE(swresample)
KIVO_LIBRARY_STATE(heif)
KIVO_LIBRARY_STATE(archive)
KIVO_LIBRARY_STATE(sodium)
KIVO_LIBRARY_STATE(pocketsphinx)
KIVO_LIBRARY_STATE(whisper)
KIVO_LIBRARY_STATE(pipewire)
KIVO_LIBRARY_STATE(pulse)
KIVO_LIBRARY_STATE(pulseSimple)
KIVO_LIBRARY_STATE(gio)
#undef KIVO_LIBRARY_STATE

// Every stub's slot, gathered by the linker into one section.
extern Slot* const __start_kivo_library_slots[] __attribute__((visibility("hidden")));
extern Slot* const __stop_kivo_library_slots[] __attribute__((visibility("hidden")));

void* kivo_library_bind(Slot* slot);
}

namespace
{

LibraryState* stateOf(Library library)
{
    static const std::array states { &kivo_library_avutil, &kivo_library_avcodec, &kivo_library_avformat,
        &kivo_library_avfilter, &kivo_library_swscale, &kivo_library_swresample, &kivo_library_heif,
        &kivo_library_archive, &kivo_library_sodium, &kivo_library_pocketsphinx, &kivo_library_whisper,
        &kivo_library_pipewire, &kivo_library_pulse, &kivo_library_pulseSimple, &kivo_library_gio };
    return states[size_t(library)];
}

QString openFailure(const char* file, const char* why)
{
    return QStringLiteral("%1 could not be opened (%2)")
        .arg(QString::fromUtf8(file), QString::fromUtf8(why ? why : "unknown"));
}

#ifdef KIVO_WHISPER_BUILD_DIR
bool runsFromTheBuildFolder()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString build = QFileInfo(QStringLiteral(KIVO_BUILD_FOLDER)).canonicalFilePath();
    return !program.isEmpty() && !build.isEmpty() && program.startsWith(build + u'/');
}
#endif

// Opens the library itself; the caller holds the binding mutex.
std::expected<void*, QString> openLocked(LibraryState& state)
{
    if (state.handle)
        return state.handle;
    const char* file = state.fileName ? state.fileName : platform::libraries::fileName(state.library);
    // RTLD_LOCAL keeps its symbols from standing in for anyone else's.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
#ifdef KIVO_WHISPER_BUILD_DIR
    // whisper.cpp is not packaged: an installed Kivo finds it beside itself (its run
    // path), a program run from the build folder where scripts/build-whisper put it. An
    // installed one never looks there: that folder is the builder's, not this machine's.
    if (!handle && state.library == Library::whisper && !state.fileName && runsFromTheBuildFolder())
        handle = dlopen(KIVO_WHISPER_BUILD_DIR "/" KIVO_SONAME_whisper, RTLD_NOW | RTLD_LOCAL);
#endif
    if (!handle)
        return std::unexpected(openFailure(file, dlerror()));
    state.handle = handle;
    return handle;
}

std::expected<void*, QString> bindLocked(Slot& slot)
{
    if (slot.target != slot.firstCall)
        return slot.target;
    const auto handle = openLocked(*slot.library);
    if (!handle)
        return std::unexpected(handle.error());
    dlerror();
    void* function = dlsym(*handle, slot.name);
    if (!function)
        return std::unexpected(QStringLiteral("%1 has no %2")
                                   .arg(QString::fromUtf8(platform::libraries::fileName(slot.library->library)),
                                       QString::fromUtf8(slot.name)));
    // A stub reads its slot without the mutex: one aligned store it sees whole.
    __atomic_store_n(&slot.target, function, __ATOMIC_RELEASE);
    return function;
}

} // namespace

// Called by a stub on its first call, with every argument register kept aside.
extern "C" __attribute__((visibility("hidden"))) void* kivo_library_bind(Slot* slot)
{
    std::lock_guard lock(bindingMutex());
    const auto function = bindLocked(*slot);
    if (function)
        return *function;
    // A stub has no way to return an error to its caller: end with the reason, not
    // with a jump to nowhere.
    const QByteArray line = QStringLiteral("Kivo: %1; Kivo cannot go on without it.\n").arg(function.error()).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    std::_Exit(127);
}

// The shared path of every stub's first call: keeps the argument registers (the
// integer ones, %rax for a variadic call's count, %xmm0-7), binds the function the slot
// in %r11 stands for, and jumps to it as if it had been called directly.
asm(R"(
    .pushsection .text
    .balign 16
    .type kivo_library_first_call, @function
kivo_library_first_call:
    push %rbp
    mov %rsp, %rbp
    push %rdi
    push %rsi
    push %rdx
    push %rcx
    push %r8
    push %r9
    push %rax
    sub $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    mov %r11, %rdi
    call kivo_library_bind
    mov %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    add $136, %rsp
    pop %rax
    pop %r9
    pop %r8
    pop %rcx
    pop %rdx
    pop %rsi
    pop %rdi
    pop %rbp
    jmp *%r11
    .size kivo_library_first_call, .-kivo_library_first_call
    .popsection
)");

// One stub per function: a jump through its slot, which first leads to the binding path.
// Both are marked as targets of an indirect branch, for processors that check them.
#define KIVO_LIBRARY_STUB(library, function)                                                                           \
    asm(".pushsection .data\n"                                                                                         \
        ".balign 8\n"                                                                                                  \
        "kivo_slot_" #function ":\n"                                                                                   \
        "    .quad kivo_first_" #function "\n"                                                                         \
        "    .quad kivo_name_" #function "\n"                                                                          \
        "    .quad kivo_library_" #library "\n"                                                                        \
        "    .quad kivo_first_" #function "\n"                                                                         \
        ".popsection\n"                                                                                                \
        ".pushsection .rodata\n"                                                                                       \
        "kivo_name_" #function ":\n"                                                                                   \
        "    .asciz \"" #function "\"\n"                                                                               \
        ".popsection\n"                                                                                                \
        ".pushsection kivo_library_slots, \"aw\"\n"                                                                    \
        "    .quad kivo_slot_" #function "\n"                                                                          \
        ".popsection\n"                                                                                                \
        ".pushsection .text\n"                                                                                         \
        ".balign 16\n"                                                                                                 \
        ".globl " #function "\n"                                                                                       \
        ".type " #function ", @function\n" #function ":\n"                                                             \
        "    endbr64\n"                                                                                                \
        "    jmp *kivo_slot_" #function "(%rip)\n"                                                                     \
        "kivo_first_" #function ":\n"                                                                                  \
        "    endbr64\n"                                                                                                \
        "    lea kivo_slot_" #function "(%rip), %r11\n"                                                                \
        "    jmp kivo_library_first_call\n"                                                                            \
        ".size " #function ", .-" #function "\n"                                                                       \
        ".popsection\n");
KIVO_LIBRARY_FUNCTIONS(KIVO_LIBRARY_STUB)
#undef KIVO_LIBRARY_STUB

namespace platform::libraries
{

const char* fileName(Library library)
{
    switch (library) {
    case Library::avutil:
        return KIVO_SONAME_avutil;
    case Library::avcodec:
        return KIVO_SONAME_avcodec;
    case Library::avformat:
        return KIVO_SONAME_avformat;
    case Library::avfilter:
        return KIVO_SONAME_avfilter;
    case Library::swscale:
        return KIVO_SONAME_swscale;
    case Library::swresample:
        return KIVO_SONAME_swresample;
    case Library::heif:
        return KIVO_SONAME_heif;
    case Library::archive:
        return KIVO_SONAME_archive;
    case Library::sodium:
        return KIVO_SONAME_sodium;
    case Library::pocketsphinx:
        return KIVO_SONAME_pocketsphinx;
    case Library::whisper:
        return KIVO_SONAME_whisper;
    case Library::pipewire:
        return KIVO_SONAME_pipewire;
    case Library::pulse:
        return KIVO_SONAME_pulse;
    case Library::pulseSimple:
        return KIVO_SONAME_pulseSimple;
    case Library::gio:
        return KIVO_SONAME_gio;
    }
    return "";
}

std::expected<void, QString> open(Library library)
{
    std::lock_guard lock(bindingMutex());
    LibraryState* state = stateOf(library);
    if (const auto handle = openLocked(*state); !handle)
        return std::unexpected(handle.error());
    for (Slot* const* slot = __start_kivo_library_slots; slot != __stop_kivo_library_slots; ++slot)
        if ((*slot)->library == state)
            if (const auto bound = bindLocked(**slot); !bound)
                return std::unexpected(bound.error());
    return {};
}

void openBy(Library library, const char* fileName)
{
    std::lock_guard lock(bindingMutex());
    LibraryState* state = stateOf(library);
    if (!state->handle)
        state->fileName = fileName;
}

bool isOpen(Library library)
{
    std::lock_guard lock(bindingMutex());
    return stateOf(library)->handle != nullptr;
}

} // namespace platform::libraries
