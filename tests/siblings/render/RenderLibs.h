// The built render libraries, loaded by absolute path the way the library loads its siblings,
// with every entry resolved into a pointer of its table's own type; and one small interface
// over both, so that a case runs against each library and mode alike.
#pragma once

#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "LxStatus.h"
#include "Modules/LoadLibrary/LustrexEntries.h"
#include "Modules/LoadLibrary/ZtRenderEntries.h"
#include "ZtrStatus.h"

namespace rendertest {

// RT_POINTER declares a member from a table row's return type and parameters; RT_RESOLVE casts to
// that member's own type, so a signature is written once, in the table.
#define RT_POINTER(name, ret, params, ...) ret(*name) params = nullptr;
#define RT_RESOLVE(name, ...) name = reinterpret_cast<decltype(name)>(Sym(#name));

// Loading problems are reported as test failures, not thrown, and the object stays usable with
// null pointers.
class SharedLib {
  protected:
    explicit SharedLib(const char* pFile) {
        m_h = dlopen((std::string(TESSARO_LIB_DIR) + "/" + pFile).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_h == nullptr)
            ADD_FAILURE() << "cannot load " << pFile << ": " << dlerror();
    }
    void* Sym(const char* pName) {
        // The null check matters: on glibc a null handle means RTLD_DEFAULT, and dlsym would
        // search the whole program instead of this library.
        void* p = m_h != nullptr ? dlsym(m_h, pName) : nullptr;
        if (p == nullptr)
            ADD_FAILURE() << "missing entry " << pName;
        return p;
    }
    void* m_h = nullptr;  // never closed: the libraries stay loaded (nodelete) anyway
};

struct ZtrLib : SharedLib {
    // The table is expanded twice, as assignments in the constructor body and then as member
    // declarations. The members' null initialisers run before the body, so they do not wipe the
    // resolved pointers.
    ZtrLib()
        : SharedLib("libZtRender.so"){ZT_ZTR_ENTRY_TABLE(
              RT_RESOLVE, RT_RESOLVE, RT_RESOLVE,
              RT_RESOLVE)} ZT_ZTR_ENTRY_TABLE(RT_POINTER, RT_POINTER, RT_POINTER, RT_POINTER)
};

// Built like ZtrLib, plus one simulation entry that is resolved and declared by hand beside the
// table.
struct LxLib : SharedLib {
    LxLib()
        : SharedLib("libLustrex.so"){ZT_LX_ENTRY_TABLE(
              RT_RESOLVE, RT_RESOLVE, RT_RESOLVE,
              RT_RESOLVE) RT_RESOLVE(ZTSIM_LX_GetMaxTextureSize)} ZT_LX_ENTRY_TABLE(RT_POINTER,
                                                                                    RT_POINTER,
                                                                                    RT_POINTER,
                                                                                    RT_POINTER)
              uint32_t(*ZTSIM_LX_GetMaxTextureSize)(void*) = nullptr;
};

// Loaded on first use and shared by all renderers. A load failure is reported once, in whichever
// test calls this first.
inline ZtrLib& Ztr() {
    static ZtrLib s_lib;
    return s_lib;
}
// Once GL is up, every library loaded so far (the GL driver and the LLVM it compiles with
// among them) stays loaded to the end, so that the sanitizer's leak report at exit names the
// driver's own caches (suppressed in tests/lsan.supp) instead of an unloaded module.
inline int KeepLoaded(struct dl_phdr_info* pInfo, size_t, void*) {
    // The main program is listed with an empty name and is skipped. RTLD_NOLOAD loads nothing new;
    // together with RTLD_NODELETE it only marks a library already present as permanent.
    if (pInfo->dlpi_name != nullptr && pInfo->dlpi_name[0] != '\0')
        dlopen(pInfo->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Zero tells dl_iterate_phdr to go on; any other value would end the walk.
    return 0;
}
inline LxLib& Lx() {
    static LxLib s_lib;
    // Initialised once, after s_lib, because function-local statics are set up in the order they
    // are reached. Holding the handle in a static keeps it reachable to the end; it is not
    // destroyed.
    static void* s_hKeepDriver = [] {
        void* h = s_lib.LX_CreateHandle != nullptr ? s_lib.LX_CreateHandle() : nullptr;
        // This has to come before the walk below, which can only pin libraries that are already
        // loaded.
        if (h != nullptr)
            s_lib.LX_Init(h, 0x40000, 1, 0);
        dl_iterate_phdr(&KeepLoaded, nullptr);
        return h;
    }();
    (void)s_hKeepDriver;
    return s_lib;
}

// The frame formats of the display table.
enum class Format { kMono8, kRGB8, kBGR8, kRGB16, kBGR16 };
// The enum value indexes this table and the two below, so a new format needs an entry at the same
// position in all three.
inline const char* FormatName(Format f) {
    static const char* s_names[] = {"Mono8", "RGB8", "BGR8", "RGB16", "BGR16"};
    return s_names[static_cast<int>(f)];
}
// Format values of each library; 0 where the library takes no such format.
inline uint32_t ZtrFormat(Format f) {
    static const uint32_t s_values[] = {3, 1, 4, 0, 0};
    return s_values[static_cast<int>(f)];
}
inline uint32_t LxFormat(Format f) {
    static const uint32_t s_values[] = {0x40000, 0x2000, 0x2002, 0x2001, 0x2003};
    return s_values[static_cast<int>(f)];
}

// One handle of one library in one mode, initialised for a format with port 0 added and a
// draw callback that runs `onDraw`.
class Renderer {
  public:
    // Needed because MakeRenderer hands out derived objects through a pointer to this base.
    virtual ~Renderer() = default;
    virtual const char* Name() const = 0;
    virtual bool Takes(Format f) const = 0;
    virtual uint32_t Open(Format f) = 0;
    virtual uint32_t Update(const void* pData, uint32_t nWidth, uint32_t nHeight) = 0;
    virtual uint32_t Show(uintptr_t nWindow) = 0;
    virtual uint32_t Rect(const float* pRect, const float* pColor, uint32_t nLineWidth) = 0;
    virtual uint32_t Circle(const float* pCenter, float fRx, float fRy, const float* pColor,
                            uint32_t nLineWidth) = 0;
    virtual uint32_t Lines(const void* pPoints, uint32_t nCount, const float* pColor,
                           uint32_t nLineWidth) = 0;
    virtual uint32_t Destroy() = 0;
    // Both libraries report success as 1, so the 0 that Open returns without a handle counts as a
    // failure.
    virtual uint32_t Ok() const { return 1; }
    // Status values of this library.
    virtual uint32_t EState() const = 0;
    virtual uint32_t EWindow() const = 0;
    virtual uint32_t EParam() const = 0;
    virtual uint32_t EDisplay() const = 0;

    // Nothing is shown when the update fails; the caller then gets the update's status, otherwise
    // that of Show.
    uint32_t Display(const void* pData, uint32_t nWidth, uint32_t nHeight, uintptr_t nWindow) {
        uint32_t nRet = Update(pData, nWidth, nHeight);
        return nRet != Ok() ? nRet : Show(nWindow);
    }
    // Called from inside the library's draw callback with this renderer, so it can use Rect,
    // Circle and Lines. It may be left empty.
    std::function<void(Renderer&)> onDraw;

  protected:
    // Null before Open and after Destroy.
    void* m_h = nullptr;
};

class ZtrRenderer : public Renderer {
  public:
    // Destroy is called in each derived class because a call from the base destructor could not
    // reach the override. After an explicit Destroy the handle is null and this does nothing.
    ~ZtrRenderer() override { Destroy(); }
    const char* Name() const override { return "ZtRender"; }
    bool Takes(Format f) const override { return ZtrFormat(f) != 0; }
    // Each step runs only if the one before succeeded, and the first failing status is returned.
    // The handle is kept even then, for Destroy to release. The library receives this object's
    // address as user data, so the renderer must stay in place while the handle exists.
    uint32_t Open(Format f) override {
        ZtrLib& l = Ztr();
        m_h = l.ZTR_CreateHandle();
        if (m_h == nullptr)
            return 0;
        // A format the library does not take is passed on as 0, which lets a test see the
        // library's own refusal.
        uint32_t nRet = l.ZTR_Init(m_h, ZtrFormat(f), 2, 1);
        if (nRet == Ok())
            nRet = l.ZTR_AddSubPort(m_h, 0);
        if (nRet == Ok())
            nRet = l.ZTR_SetCallBack(m_h, 0, 0, &OnDraw, this);
        return nRet;
    }
    uint32_t Update(const void* p, uint32_t w, uint32_t h) override {
        return Ztr().ZTR_UpdateFrameData(m_h, p, w, h, 0);
    }
    uint32_t Show(uintptr_t nWindow) override {
        return Ztr().ZTR_Display(m_h, 0, reinterpret_cast<void*>(nWindow));
    }
    uint32_t Rect(const float* r, const float* c, uint32_t n) override {
        return Ztr().ZTR_DrawRect(m_h, 0, r, c, n);
    }
    uint32_t Circle(const float* p, float rx, float ry, const float* c, uint32_t n) override {
        return Ztr().ZTR_DrawCircle(m_h, 0, p, rx, ry, c, n);
    }
    uint32_t Lines(const void* p, uint32_t nCount, const float* c, uint32_t n) override {
        return Ztr().ZTR_DrawLines(m_h, 0, p, nCount, 0, c, n);
    }
    // The handle is forgotten whatever the library answers, so a second call returns the handle
    // error without reaching the library.
    uint32_t Destroy() override {
        if (m_h == nullptr)
            return ZTR_E_HANDLE;
        uint32_t nRet = Ztr().ZTR_DestroyHandle(m_h);
        m_h = nullptr;
        return nRet;
    }
    uint32_t EState() const override { return ZTR_E_STATE; }
    uint32_t EWindow() const override { return ZTR_E_WINDOW; }
    uint32_t EParam() const override { return ZTR_E_PARAM; }
    uint32_t EDisplay() const override { return ZTR_E_DISPLAY; }
    void* Handle() const { return m_h; }

  private:
    // A plain function pointer cannot carry an object, so the renderer comes back through the user
    // pointer: the first argument here, the last one in LxRenderer.
    static void OnDraw(void* pUser, uint32_t, uint32_t, uint64_t, uint32_t, uint32_t) {
        auto* p = static_cast<ZtrRenderer*>(pUser);
        if (p->onDraw)
            p->onDraw(*p);
    }
};

class LxRenderer : public Renderer {
  public:
    // The mode is stored here and takes effect in Open, where it is passed to LX_Init.
    explicit LxRenderer(uint32_t nMode) : m_nMode(nMode) {}
    ~LxRenderer() override { Destroy(); }
    const char* Name() const override { return m_nMode == 1 ? "Lustrex mode 1" : "Lustrex mode 5"; }
    bool Takes(Format) const override { return true; }
    // Same chain and same rules as ZtrRenderer::Open, with the mode as an extra argument to the
    // init call.
    uint32_t Open(Format f) override {
        LxLib& l = Lx();
        m_h = l.LX_CreateHandle();
        if (m_h == nullptr)
            return 0;
        uint32_t nRet = l.LX_Init(m_h, LxFormat(f), m_nMode, 0);
        if (nRet == Ok())
            nRet = l.LX_AddSubPort(m_h, 0, 0, 0);
        if (nRet == Ok())
            nRet = l.LX_SetCallBack(m_h, 0, 0, &OnDraw, this);
        return nRet;
    }
    uint32_t Update(const void* p, uint32_t w, uint32_t h) override {
        // The entry is declared with a non-const pointer, hence the cast.
        return Lx().LX_UpdateFrameData(m_h, const_cast<void*>(p), w, h, 0);
    }
    uint32_t Show(uintptr_t nWindow) override {
        return Lx().LX_Display(m_h, 0, reinterpret_cast<void*>(nWindow));
    }
    uint32_t Rect(const float* r, const float* c, uint32_t n) override {
        return Lx().LX_DrawRect(m_h, r, c, n, 0, 1, 0);
    }
    uint32_t Circle(const float* p, float rx, float ry, const float* c, uint32_t n) override {
        return Lx().LX_DrawCircle(m_h, p, rx, ry, c, n, 0, 1);
    }
    uint32_t Lines(const void* p, uint32_t nCount, const float* c, uint32_t n) override {
        return Lx().LX_DrawLines(m_h, p, nCount, 0, c, n, 0, 1);
    }
    uint32_t Destroy() override {
        if (m_h == nullptr)
            return LX_E_HANDLE;
        uint32_t nRet = Lx().LX_DestroyHandle(m_h);
        m_h = nullptr;
        return nRet;
    }
    uint32_t EState() const override { return LX_E_STATE; }
    uint32_t EWindow() const override { return LX_E_WINDOW; }
    uint32_t EParam() const override { return LX_E_PARAM; }
    uint32_t EDisplay() const override { return LX_E_DISPLAY; }
    void* Handle() const { return m_h; }
    uint32_t Mode() const { return m_nMode; }

  private:
    // The user pointer is the one registered in Open; an empty onDraw is skipped, as calling an
    // empty std::function would throw.
    static void OnDraw(void*, uint32_t, void* pUser) {
        auto* p = static_cast<LxRenderer*>(pUser);
        if (p->onDraw)
            p->onDraw(*p);
    }
    uint32_t m_nMode;
};

// Two of the values stand for one library in different modes. LibName indexes its names by this
// order.
enum class Lib { kZtr, kLx1, kLx5 };
inline std::unique_ptr<Renderer> MakeRenderer(Lib lib) {
    if (lib == Lib::kZtr)
        return std::make_unique<ZtrRenderer>();
    // Any value other than kZtr and kLx1 gives mode 5.
    return std::make_unique<LxRenderer>(lib == Lib::kLx1 ? 1 : 5);
}
inline const char* LibName(Lib lib) {
    static const char* s_names[] = {"ZtRender", "Lustrex1", "Lustrex5"};
    return s_names[static_cast<int>(lib)];
}

}  // namespace rendertest
