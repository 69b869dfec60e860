// A small aravis device whose memory is a simulated camera, so that aravis's GenICam engine
// loads the camera's description and reads and writes features through its register map.
// A failed access travels as a GError whose code is the camera's status.
#pragma once

#include <SimCam.h>

#include <arv.h>

#include <cstring>
#include <string>

// Plugs a simcam::Camera into aravis as a GObject device: the class table routes memory and
// register calls to the camera, and a failed status becomes a GError in a domain of its own.
// ArvSim creates the device, points it at a camera and then parses the description. Its accessors
// look a node up by name, run the aravis call and turn the GError back into a status. The camera
// is borrowed, so it must outlive the ArvSim.
G_BEGIN_DECLS

struct SimArvDevice {
    // Must stay the first member, since GObject casts between an instance and its parent type by
    // address.
    ArvDevice parent;
    // Borrowed; the finalizer leaves it alone.
    simcam::Camera* cam;
    // Owned reference, released in the finalizer.
    ArvGc* gc;
};

struct SimArvDeviceClass {
    ArvDeviceClass parent_class;
};

GType sim_arv_device_get_type();

G_END_DECLS

inline GQuark SimArvErrorQuark() {
    // The same string gives the same quark throughout the process, which lets Take compare domains
    // by value.
    return g_quark_from_static_string("simcam-status");
}

// Generates the type function and sim_arv_device_parent_class, and expects init and class_init
// functions named with this same prefix.
G_DEFINE_TYPE(SimArvDevice, sim_arv_device, ARV_TYPE_DEVICE)

static gboolean SimArvFail(simcam::Status s, GError** error) {
    if (s == ZT_OK)
        return TRUE;
    g_set_error(error, SimArvErrorQuark(), static_cast<gint>(s), "status 0x%x", s);
    return FALSE;
}

static gboolean SimArvRead(ArvDevice* d, guint64 a, guint32 n, void* b, GError** e) {
    return SimArvFail(reinterpret_cast<SimArvDevice*>(d)->cam->readMemory(a, b, n), e);
}

static gboolean SimArvWrite(ArvDevice* d, guint64 a, guint32 n, void* b, GError** e) {
    return SimArvFail(reinterpret_cast<SimArvDevice*>(d)->cam->writeMemory(a, b, n), e);
}

static gboolean SimArvReadReg(ArvDevice* d, guint64 a, guint32* v, GError** e) {
    return SimArvFail(reinterpret_cast<SimArvDevice*>(d)->cam->readRegister(a, v), e);
}

static gboolean SimArvWriteReg(ArvDevice* d, guint64 a, guint32 v, GError** e) {
    return SimArvFail(reinterpret_cast<SimArvDevice*>(d)->cam->writeRegister(a, v), e);
}

static ArvGc* SimArvGetGenicam(ArvDevice* d) {
    return reinterpret_cast<SimArvDevice*>(d)->gc;
}

static const char* SimArvGetXml(ArvDevice*, size_t* size) {
    const std::string& xml = simcam::Camera::descriptionXml();
    *size = xml.size();
    return xml.c_str();
}

static void sim_arv_device_init(SimArvDevice* self) {
    self->cam = nullptr;
    self->gc = nullptr;
}

static void SimArvFinalize(GObject* o) {
    SimArvDevice* self = reinterpret_cast<SimArvDevice*>(o);
    // Copes with a null map, which is what init leaves until one is assigned.
    g_clear_object(&self->gc);
    // Chaining up comes last, as it frees the instance that self points to.
    G_OBJECT_CLASS(sim_arv_device_parent_class)->finalize(o);
}

static void sim_arv_device_class_init(SimArvDeviceClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = SimArvFinalize;
    ArvDeviceClass* dc = ARV_DEVICE_CLASS(klass);
    dc->read_memory = SimArvRead;
    dc->write_memory = SimArvWrite;
    dc->read_register = SimArvReadReg;
    dc->write_register = SimArvWriteReg;
    dc->get_genicam = SimArvGetGenicam;
    dc->get_genicam_xml = SimArvGetXml;
}

// Owns the aravis device and its node map over a camera.
class ArvSim {
  public:
    explicit ArvSim(simcam::Camera& cam,
                    const std::string& xml = simcam::Camera::descriptionXml()) {
        m_pDev = static_cast<SimArvDevice*>(g_object_new(sim_arv_device_get_type(), nullptr));
        m_pDev->cam = &cam;
        m_pDev->gc = arv_gc_new(ARV_DEVICE(m_pDev), xml.data(), xml.size());
        // With caching off a feature read goes to the camera again, so a value changed directly
        // through the Camera, or a fault injected there, shows in the next read.
        arv_gc_set_register_cache_policy(m_pDev->gc, ARV_REGISTER_CACHE_POLICY_DISABLE);
        // Makes aravis refuse an out-of-range value by itself; that error is in aravis's domain,
        // not the camera's.
        arv_gc_set_range_check_policy(m_pDev->gc, ARV_RANGE_CHECK_POLICY_ENABLE);
    }
    ~ArvSim() { g_object_unref(m_pDev); }
    // A copy would drop the same reference twice.
    ArvSim(const ArvSim&) = delete;
    ArvSim& operator=(const ArvSim&) = delete;

    ArvGc* Gc() const { return m_pDev->gc; }
    ArvGcNode* Node(const char* name) const { return arv_gc_get_node(m_pDev->gc, name); }

    // Status of the last failed call (0 when it succeeded); clears the error.
    static simcam::Status Take(GError*& e) {
        if (!e)
            return ZT_OK;
        // Codes from other domains are unrelated numbers, so they collapse into one generic
        // status.
        simcam::Status s = e->domain == SimArvErrorQuark() ? static_cast<simcam::Status>(e->code)
                                                           : ZT_E_GC_GENERIC;
        // Also sets e to null, so the caller can pass the same variable to its next call.
        g_clear_error(&e);
        return s;
    }

    // Overwrites *v even when the read fails, so the value counts only together with ZT_OK.
    simcam::Status GetInt(const char* name, int64_t* v) const {
        GError* e = nullptr;
        *v = arv_gc_integer_get_value(ARV_GC_INTEGER(Node(name)), &e);
        return Take(e);
    }
    simcam::Status SetInt(const char* name, int64_t v) const {
        GError* e = nullptr;
        arv_gc_integer_set_value(ARV_GC_INTEGER(Node(name)), v, &e);
        return Take(e);
    }
    simcam::Status SetEnum(const char* name, const char* entry) const {
        GError* e = nullptr;
        arv_gc_enumeration_set_string_value(ARV_GC_ENUMERATION(Node(name)), entry, &e);
        return Take(e);
    }
    // Drops the error: a failed read comes back as an empty string, which a comparison with an
    // entry name then catches.
    std::string GetEnum(const char* name) const {
        GError* e = nullptr;
        const char* s = arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(Node(name)), &e);
        g_clear_error(&e);
        return s ? s : "";
    }
    simcam::Status Execute(const char* name) const {
        GError* e = nullptr;
        arv_gc_command_execute(ARV_GC_COMMAND(Node(name)), &e);
        return Take(e);
    }

  private:
    SimArvDevice* m_pDev;
};
