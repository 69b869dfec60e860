// The GenTL C interface as far as the library uses it: result codes, handle types, information
// commands and the producer functions, with the names, types and values that the GenICam GenTL
// standard gives them, plus the custom entries of the library's own producers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A plain 32-bit integer rather than the enum, so it also carries producer codes outside
// GC_ERROR_LIST, such as -20505 or -90001, which MapGenTLError matches beside the standard ones.
typedef int32_t GC_ERROR;
// One byte wide. Producers write flags such as pbChanged through a pointer, so the caller's
// variable must have exactly this size.
typedef uint8_t bool8_t;

// Success is zero and every failure is negative, so a test for a positive error never fires. The
// wrappers pass these values through MapGenTLError, where a code without a row there, such as
// GC_ERR_AMBIGUOUS, becomes ZT_E_UNKNOWN.
enum GC_ERROR_LIST {
    GC_ERR_SUCCESS = 0,
    GC_ERR_ERROR = -1001,
    GC_ERR_NOT_INITIALIZED = -1002,
    GC_ERR_NOT_IMPLEMENTED = -1003,
    GC_ERR_RESOURCE_IN_USE = -1004,
    GC_ERR_ACCESS_DENIED = -1005,
    GC_ERR_INVALID_HANDLE = -1006,
    GC_ERR_INVALID_ID = -1007,
    GC_ERR_NO_DATA = -1008,
    GC_ERR_INVALID_PARAMETER = -1009,
    GC_ERR_IO = -1010,
    GC_ERR_TIMEOUT = -1011,
    GC_ERR_ABORT = -1012,
    GC_ERR_INVALID_BUFFER = -1013,
    GC_ERR_NOT_AVAILABLE = -1014,
    GC_ERR_INVALID_ADDRESS = -1015,
    GC_ERR_BUFFER_TOO_SMALL = -1016,
    GC_ERR_INVALID_INDEX = -1017,
    GC_ERR_PARSING_CHUNK_DATA = -1018,
    GC_ERR_INVALID_VALUE = -1019,
    GC_ERR_RESOURCE_EXHAUSTED = -1020,
    GC_ERR_OUT_OF_MEMORY = -1021,
    GC_ERR_BUSY = -1022,
    GC_ERR_AMBIGUOUS = -1023,
    // Start of the producer-defined range, which runs downwards: -20505 and -90001 lie below
    // -10000, clear of the standard codes that end at -1023.
    GC_ERR_CUSTOM_ID = -10000
};

#define GENTL_INVALID_HANDLE NULL
// All 64 bits set, for the iTimeout parameters and for an unlimited iNumToAcquire. Keep it in a
// uint64_t: cut to 32 bits and widened again it becomes 4294967295, which as a timeout in
// milliseconds is a finite wait of about 49.7 days.
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

// All handle types are the same void*, so the compiler accepts an interface handle where a device
// handle belongs. A handle means something only to the producer that issued it, which is why the
// wrappers take the producer index along with it.
typedef void* TL_HANDLE;
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
// A module's own handle also serves as its port in GenTL. The port of the camera itself is a
// different one and comes from DevGetPort.
typedef void* PORT_HANDLE;
typedef void* BUFFER_HANDLE;
// The module whose events are wanted. GCRegisterEvent turns it into an EVENT_HANDLE for
// EventGetData, while GCUnregisterEvent takes the source and event type again, not the event
// handle.
typedef void* EVENTSRC_HANDLE;
typedef void* EVENT_HANDLE;

// Tells the caller how to read the untyped pBuffer of an info call; the producer reports it
// through piType.
enum INFO_DATATYPE_LIST {
    INFO_DATATYPE_UNKNOWN = 0,
    INFO_DATATYPE_STRING = 1,
    // Several null-terminated strings in a row, closed by one more null. Code that treats the
    // buffer as a plain C string sees just the first of them.
    INFO_DATATYPE_STRINGLIST = 2,
    INFO_DATATYPE_INT16 = 3,
    INFO_DATATYPE_UINT16 = 4,
    INFO_DATATYPE_INT32 = 5,
    INFO_DATATYPE_UINT32 = 6,
    INFO_DATATYPE_INT64 = 7,
    INFO_DATATYPE_UINT64 = 8,
    INFO_DATATYPE_FLOAT64 = 9,
    INFO_DATATYPE_PTR = 10,
    INFO_DATATYPE_BOOL8 = 11,
    // Width follows the platform, 8 bytes in a 64-bit process and 4 in a 32-bit one, so the
    // receiving variable must be a size_t and not a fixed-width integer.
    INFO_DATATYPE_SIZET = 12,
    INFO_DATATYPE_BUFFER = 13,
    INFO_DATATYPE_PTRDIFF = 14,
    INFO_DATATYPE_CUSTOM_ID = 1000
};
// Parameters use this fixed-width type because the size of an enum is up to the compiler, and both
// sides of the library boundary must agree on it. The other command types below follow the same
// pattern.
typedef int32_t INFO_DATATYPE;

enum TL_INFO_CMD_LIST {
    TL_INFO_ID = 0,
    TL_INFO_VENDOR = 1,
    TL_INFO_MODEL = 2,
    TL_INFO_VERSION = 3,
    TL_INFO_TLTYPE = 4,
    TL_INFO_NAME = 5,
    TL_INFO_PATHNAME = 6,
    TL_INFO_DISPLAYNAME = 7,
    TL_INFO_CHAR_ENCODING = 8,
    TL_INFO_GENTL_VER_MAJOR = 9,
    TL_INFO_GENTL_VER_MINOR = 10,
    TL_INFO_CUSTOM_ID = 1000
};
typedef int32_t TL_INFO_CMD;

// Passed to TLGetInterfaceInfo, which names the interface by its ID string, so these can be read
// before the interface is opened.
enum INTERFACE_INFO_CMD_LIST {
    INTERFACE_INFO_ID = 0,
    INTERFACE_INFO_DISPLAYNAME = 1,
    INTERFACE_INFO_TLTYPE = 2,
    INTERFACE_INFO_CUSTOM_ID = 1000
};
typedef int32_t INTERFACE_INFO_CMD;

// The access asked for in IFOpenDevice. Don't compare it with DEVICE_ACCESS_STATUS values: 3 asks
// for control here but means no access there.
enum DEVICE_ACCESS_FLAGS_LIST {
    DEVICE_ACCESS_UNKNOWN = 0,
    DEVICE_ACCESS_NONE = 1,
    DEVICE_ACCESS_READONLY = 2,
    DEVICE_ACCESS_CONTROL = 3,
    DEVICE_ACCESS_EXCLUSIVE = 4,
    DEVICE_ACCESS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_FLAGS;

// The access a device currently offers, as reported for DEVICE_INFO_ACCESS_STATUS. The two OPEN
// values describe a device that is already open, unlike READWRITE and READONLY, which say how it
// could be opened.
enum DEVICE_ACCESS_STATUS_LIST {
    DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    DEVICE_ACCESS_STATUS_READWRITE = 1,
    DEVICE_ACCESS_STATUS_READONLY = 2,
    DEVICE_ACCESS_STATUS_NOACCESS = 3,
    DEVICE_ACCESS_STATUS_BUSY = 4,
    DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
    DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
    DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_STATUS;

// Passed to IFGetDeviceInfo with a device ID, so a device can be described without opening it.
enum DEVICE_INFO_CMD_LIST {
    DEVICE_INFO_ID = 0,
    DEVICE_INFO_VENDOR = 1,
    DEVICE_INFO_MODEL = 2,
    DEVICE_INFO_TLTYPE = 3,
    DEVICE_INFO_DISPLAYNAME = 4,
    DEVICE_INFO_ACCESS_STATUS = 5,
    DEVICE_INFO_USER_DEFINED_NAME = 6,
    DEVICE_INFO_SERIAL_NUMBER = 7,
    DEVICE_INFO_VERSION = 8,
    // Ticks per second of the device clock, needed to turn BUFFER_INFO_TIMESTAMP into time. At
    // 125000000, for example, one tick is 8 ns.
    DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
    DEVICE_INFO_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_INFO_CMD;

enum ACQ_START_FLAGS_LIST { ACQ_START_FLAGS_DEFAULT = 0, ACQ_START_FLAGS_CUSTOM_ID = 1000 };
typedef int32_t ACQ_START_FLAGS;

// The default lets a buffer that is being filled finish first; KILL stops at once, so that
// buffer's content may be cut short.
enum ACQ_STOP_FLAGS_LIST {
    ACQ_STOP_FLAGS_DEFAULT = 0,
    ACQ_STOP_FLAGS_KILL = 1,
    ACQ_STOP_FLAGS_CUSTOM_ID = 1000
};
typedef int32_t ACQ_STOP_FLAGS;

// Operations for DSFlushQueue. Buffers wait for data in the input pool and, once filled, for the
// caller in the output queue; a flush moves them between the two or takes them out.
enum ACQ_QUEUE_TYPE_LIST {
    ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
    // The dropped buffers stay announced but sit in no queue, so they receive no data until they
    // are queued again.
    ACQ_QUEUE_OUTPUT_DISCARD = 1,
    ACQ_QUEUE_ALL_TO_INPUT = 2,
    // Picks up announced buffers that are in no queue, for instance those the caller holds after
    // delivery. Their contents may be overwritten from then on.
    ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
    ACQ_QUEUE_ALL_DISCARD = 4,
    ACQ_QUEUE_CUSTOM_ID = 1000
};
typedef int32_t ACQ_QUEUE_TYPE;

enum STREAM_INFO_CMD_LIST {
    STREAM_INFO_ID = 0,
    STREAM_INFO_NUM_DELIVERED = 1,
    STREAM_INFO_NUM_UNDERRUN = 2,
    STREAM_INFO_NUM_ANNOUNCED = 3,
    STREAM_INFO_NUM_QUEUED = 4,
    STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
    STREAM_INFO_NUM_STARTED = 6,
    STREAM_INFO_PAYLOAD_SIZE = 7,
    STREAM_INFO_IS_GRABBING = 8,
    // Ask this before STREAM_INFO_PAYLOAD_SIZE. When it is false, the stream does not define the
    // size and the buffer size has to come from the device's own payload feature.
    STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
    STREAM_INFO_TLTYPE = 10,
    STREAM_INFO_NUM_CHUNKS_MAX = 11,
    // Fewest buffers that must be announced before acquisition can start.
    STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
    // Alignment in bytes for memory the caller hands to DSAnnounceBuffer.
    STREAM_INFO_BUF_ALIGNMENT = 13,
    STREAM_INFO_CUSTOM_ID = 1000
};
typedef int32_t STREAM_INFO_CMD;

enum BUFFER_INFO_CMD_LIST {
    BUFFER_INFO_BASE = 0,
    BUFFER_INFO_SIZE = 1,
    // Gives back the pPrivate value passed when the buffer was announced, which leads from a
    // delivered buffer to the caller's own object.
    BUFFER_INFO_USER_PTR = 2,
    BUFFER_INFO_TIMESTAMP = 3,
    BUFFER_INFO_NEW_DATA = 4,
    BUFFER_INFO_IS_QUEUED = 5,
    BUFFER_INFO_IS_ACQUIRING = 6,
    // A buffer can be delivered with data missing, so delivery alone does not prove a whole image.
    BUFFER_INFO_IS_INCOMPLETE = 7,
    BUFFER_INFO_TLTYPE = 8,
    BUFFER_INFO_SIZE_FILLED = 9,
    BUFFER_INFO_WIDTH = 10,
    BUFFER_INFO_HEIGHT = 11,
    BUFFER_INFO_XOFFSET = 12,
    BUFFER_INFO_YOFFSET = 13,
    BUFFER_INFO_XPADDING = 14,
    BUFFER_INFO_YPADDING = 15,
    BUFFER_INFO_FRAMEID = 16,
    BUFFER_INFO_IMAGEPRESENT = 17,
    // Offset of the image from the buffer's base address; the image need not start at the first
    // byte.
    BUFFER_INFO_IMAGEOFFSET = 18,
    BUFFER_INFO_PAYLOADTYPE = 19,
    BUFFER_INFO_PIXELFORMAT = 20,
    // Says which naming scheme the BUFFER_INFO_PIXELFORMAT number belongs to. The number alone is
    // ambiguous.
    BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
    // Lines really delivered, which can be fewer than BUFFER_INFO_HEIGHT when the image height
    // varies.
    BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
    BUFFER_INFO_CHUNKLAYOUTID = 24,
    BUFFER_INFO_FILENAME = 25,
    BUFFER_INFO_PIXEL_ENDIANNESS = 26,
    BUFFER_INFO_DATA_SIZE = 27,
    // Already in nanoseconds, so it needs no tick frequency, unlike BUFFER_INFO_TIMESTAMP.
    BUFFER_INFO_TIMESTAMP_NS = 28,
    BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
    BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
    BUFFER_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_INFO_CMD;

enum PORT_INFO_CMD_LIST {
    PORT_INFO_ID = 0,
    PORT_INFO_VENDOR = 1,
    PORT_INFO_MODEL = 2,
    PORT_INFO_TLTYPE = 3,
    PORT_INFO_MODULE = 4,
    PORT_INFO_LITTLE_ENDIAN = 5,
    PORT_INFO_BIG_ENDIAN = 6,
    PORT_INFO_ACCESS_READ = 7,
    PORT_INFO_ACCESS_WRITE = 8,
    PORT_INFO_ACCESS_NA = 9,
    PORT_INFO_ACCESS_NI = 10,
    PORT_INFO_VERSION = 11,
    PORT_INFO_PORTNAME = 12,
    PORT_INFO_CUSTOM_ID = 1000
};
typedef int32_t PORT_INFO_CMD;

// Passed to GCGetPortURLInfo with a URL index that must be below the count from GCGetNumPortURLs.
enum URL_INFO_CMD_LIST {
    URL_INFO_URL = 0,
    URL_INFO_SCHEMA_VER_MAJOR = 1,
    URL_INFO_SCHEMA_VER_MINOR = 2,
    URL_INFO_FILE_VER_MAJOR = 3,
    URL_INFO_FILE_VER_MINOR = 4,
    URL_INFO_FILE_VER_SUBMINOR = 5,
    URL_INFO_FILE_SHA1_HASH = 6,
    // With URL_INFO_FILE_SIZE, locates a description file held in the module's registers, to be
    // fetched with GCReadPort.
    URL_INFO_FILE_REGISTER_ADDRESS = 7,
    URL_INFO_FILE_SIZE = 8,
    URL_INFO_SCHEME = 9,
    URL_INFO_FILENAME = 10,
    URL_INFO_CUSTOM_ID = 1000
};
typedef int32_t URL_INFO_CMD;

// Selects what GCRegisterEvent listens for. The layout of the data from EventGetData depends on
// this type.
enum EVENT_TYPE_LIST {
    EVENT_ERROR = 0,
    // Registered on a data stream; its data names the filled buffer, which stays with the caller
    // until it goes back through DSQueueBuffer.
    EVENT_NEW_BUFFER = 1,
    EVENT_FEATURE_INVALIDATE = 2,
    EVENT_FEATURE_CHANGE = 3,
    EVENT_REMOTE_DEVICE = 4,
    EVENT_MODULE = 5,
    EVENT_CUSTOM_ID = 1000
};
typedef int32_t EVENT_TYPE;

enum EVENT_INFO_CMD_LIST {
    EVENT_EVENT_TYPE = 0,
    EVENT_NUM_IN_QUEUE = 1,
    EVENT_NUM_FIRED = 2,
    EVENT_SIZE_MAX = 3,
    EVENT_INFO_DATA_SIZE_MAX = 4,
    EVENT_INFO_CUSTOM_ID = 1000
};
typedef int32_t EVENT_INFO_CMD;

enum EVENT_DATA_INFO_CMD_LIST {
    EVENT_DATA_ID = 0,
    EVENT_DATA_VALUE = 1,
    EVENT_DATA_NUMID = 2,
    EVENT_DATA_CUSTOM_ID = 1000
};
typedef int32_t EVENT_DATA_INFO_CMD;

// Filled by the producer, so field order and widths are part of the binary interface. In a 64-bit
// process the three fields take 8 bytes each, 24 per chunk.
typedef struct S_SINGLE_CHUNK_DATA {
    uint64_t ChunkID;
    // Counted in bytes from the start of the buffer, not from the image or the previous chunk.
    ptrdiff_t ChunkOffset;
    size_t ChunkLength;
} SINGLE_CHUNK_DATA;

// Custom callback of the library's own producers: a stream exception record and the user value.
typedef void (*PDSExceptionCallback)(uint32_t* pExceptionRecord, void* pUser);

// Standard producer functions.
typedef GC_ERROR (*PGCInitLib)(void);
typedef GC_ERROR (*PGCCloseLib)(void);
// piSize goes both ways: the caller sets the number of bytes wanted and the producer overwrites it
// with the number transferred. Set it anew before each call.
typedef GC_ERROR (*PGCReadPort)(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                                size_t* piSize);
typedef GC_ERROR (*PGCWritePort)(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer,
                                 size_t* piSize);
typedef GC_ERROR (*PGCGetPortURL)(PORT_HANDLE hPort, char* sURL, size_t* piSize);
typedef GC_ERROR (*PGCGetNumPortURLs)(PORT_HANDLE hPort, uint32_t* piNumURLs);
// The info calls share a size protocol: with a null pBuffer the producer only writes the needed
// size to piSize, and a second call with that much memory fetches the value.
typedef GC_ERROR (*PGCGetPortURLInfo)(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                      INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
typedef GC_ERROR (*PGCRegisterEvent)(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID,
                                     EVENT_HANDLE* phEvent);
typedef GC_ERROR (*PGCUnregisterEvent)(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID);
// Blocks until an event arrives or iTimeout milliseconds pass. Running out of time gives
// GC_ERR_TIMEOUT, which callers of the wrapper see as ZT_E_GC_TIMEOUT.
typedef GC_ERROR (*PEventGetData)(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                  uint64_t iTimeout);
typedef GC_ERROR (*PTLOpen)(TL_HANDLE* phTL);
typedef GC_ERROR (*PTLClose)(TL_HANDLE hTL);
typedef GC_ERROR (*PTLGetNumInterfaces)(TL_HANDLE hTL, uint32_t* piNumIfaces);
typedef GC_ERROR (*PTLGetInterfaceID)(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize);
typedef GC_ERROR (*PTLGetInterfaceInfo)(TL_HANDLE hTL, const char* sIfaceID,
                                        INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                        void* pBuffer, size_t* piSize);
typedef GC_ERROR (*PTLOpenInterface)(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface);
typedef GC_ERROR (*PTLUpdateInterfaceList)(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout);
typedef GC_ERROR (*PIFClose)(IF_HANDLE hIface);
typedef GC_ERROR (*PIFGetNumDevices)(IF_HANDLE hIface, uint32_t* piNumDevices);
typedef GC_ERROR (*PIFGetDeviceID)(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID,
                                   size_t* piSize);
// Device counts, indexes and IDs come from the list this call refreshes, so update before
// enumerating and don't keep an index across an update.
typedef GC_ERROR (*PIFUpdateDeviceList)(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout);
typedef GC_ERROR (*PIFGetDeviceInfo)(IF_HANDLE hIface, const char* sDeviceID,
                                     DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                     size_t* piSize);
typedef GC_ERROR (*PIFOpenDevice)(IF_HANDLE hIface, const char* sDeviceID,
                                  DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice);
typedef GC_ERROR (*PDevGetPort)(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice);
typedef GC_ERROR (*PDevGetNumDataStreams)(DEV_HANDLE hDevice, uint32_t* piNumDataStreams);
typedef GC_ERROR (*PDevGetDataStreamID)(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                        size_t* piSize);
typedef GC_ERROR (*PDevOpenDataStream)(DEV_HANDLE hDevice, const char* sDataStreamID,
                                       DS_HANDLE* phDataStream);
typedef GC_ERROR (*PDevClose)(DEV_HANDLE hDevice);
// The memory stays the caller's and must remain valid until DSRevokeBuffer. With
// DSAllocAndAnnounceBuffer the producer owns it instead.
typedef GC_ERROR (*PDSAnnounceBuffer)(DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                      void* pPrivate, BUFFER_HANDLE* phBuffer);
typedef GC_ERROR (*PDSAllocAndAnnounceBuffer)(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                              BUFFER_HANDLE* phBuffer);
typedef GC_ERROR (*PDSFlushQueue)(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
typedef GC_ERROR (*PDSStartAcquisition)(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                        uint64_t iNumToAcquire);
typedef GC_ERROR (*PDSStopAcquisition)(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags);
typedef GC_ERROR (*PDSGetInfo)(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd,
                               INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
typedef GC_ERROR (*PDSClose)(DS_HANDLE hDataStream);
// Hands back the memory and private pointers given at announcement, after which the buffer handle
// is no longer valid.
typedef GC_ERROR (*PDSRevokeBuffer)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer,
                                    void** pPrivate);
typedef GC_ERROR (*PDSQueueBuffer)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
typedef GC_ERROR (*PDSGetBufferInfo)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                     BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                     size_t* piSize);
// piNumChunks counts array elements, not bytes: capacity on the way in, chunks found on the way
// out.
typedef GC_ERROR (*PDSGetBufferChunkData)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                          SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);

// Custom entries of the library's own producers (optional in every producer).
typedef GC_ERROR (*PGCLoadUpgradeFile)(void* hModule, const char* pFilePath);
typedef GC_ERROR (*PGCGetUpgradeProcess)(void* hModule, uint32_t* pProgress);
typedef GC_ERROR (*PTLOpenInterfaceWithAccessFlag)(TL_HANDLE hTL, const char* sIfaceID,
                                                   uint32_t nAccessFlag, IF_HANDLE* phIface);
typedef GC_ERROR (*PIFSwitchAccess)(IF_HANDLE hIface, uint32_t nAccessFlag);
typedef GC_ERROR (*PIFSetRemoteDeviceIP)(IF_HANDLE hIface, const char* sDeviceID, uint32_t nIp,
                                         uint32_t nSubnetMask);
typedef GC_ERROR (*PIFSetRemoteDeviceIPConfig)(IF_HANDLE hIface, const char* sDeviceID,
                                               uint32_t nIpConfig);
typedef GC_ERROR (*PGCSetConfigIntValue)(void* hModule, uint32_t nConfigID, int64_t nValue);
// The two sizes are passed by value, so unlike the standard calls this one cannot report a needed
// length through them.
typedef GC_ERROR (*PIFGetVersionString)(IF_HANDLE hIface, char* pProducerVersion,
                                        size_t nProducerSize, char* pDriverVersion,
                                        size_t nDriverSize);
typedef GC_ERROR (*PDSRegisterExceptionCallback)(DS_HANDLE hDataStream,
                                                 PDSExceptionCallback pCallback, void* pUser);

#ifdef __cplusplus
}
#endif
