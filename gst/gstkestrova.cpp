#include "gst/gstkestrova.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/frame_worker.h"
#include "gst/format_route.h"

#if defined(__SANITIZE_THREAD__)
#define KESTROVA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTROVA_TSAN 1
#endif
#endif
#ifdef KESTROVA_TSAN
#include <sanitizer/tsan_interface.h>
#endif

GST_DEBUG_CATEGORY_STATIC(kestrova_debug);
#define GST_CAT_DEFAULT kestrova_debug

namespace {

// Which buffers are filtered, as GStreamer's deinterlace element has it.
enum class Mode { kAuto, kInterlaced, kDisabled };

GType ModeType() {
    static const GEnumValue kValues[] = {
        {int(Mode::kAuto),
         "Filter interlaced buffers (by the caps, or in mixed streams by each buffer's flag) and "
         "pass progressive ones through untouched",
         "auto"},
        {int(Mode::kInterlaced), "Filter every buffer", "interlaced"},
        {int(Mode::kDisabled), "Pass every buffer through untouched", "disabled"},
        {0, nullptr, nullptr},
    };
    static const GType type = g_enum_register_static("GstKestrovaMode", kValues);
    return type;
}

// The object lock, which guards the properties. GLib's mutexes are futexes
// that ThreadSanitizer does not see: under it the lock is announced to it,
// so that it checks the element's locking.
void Lock(gpointer object) {
#ifdef KESTROVA_TSAN
    __tsan_mutex_pre_lock(GST_OBJECT_GET_LOCK(object), 0);
#endif
    GST_OBJECT_LOCK(object);
#ifdef KESTROVA_TSAN
    __tsan_mutex_post_lock(GST_OBJECT_GET_LOCK(object), 0, 0);
#endif
}
void Unlock(gpointer object) {
#ifdef KESTROVA_TSAN
    __tsan_mutex_pre_unlock(GST_OBJECT_GET_LOCK(object), 0);
#endif
    GST_OBJECT_UNLOCK(object);
#ifdef KESTROVA_TSAN
    __tsan_mutex_post_unlock(GST_OBJECT_GET_LOCK(object), 0);
#endif
}

// Property i + 1 is entry i of the parameter table; the element's own follow.
guint PropertyId(size_t index) {
    return guint(index + 1);
}
const guint kModeProperty = PropertyId(kestrova::kParams.size());
const guint kPostMessagesProperty = kModeProperty + 1;
const guint kAnalyzeProperty = kPostMessagesProperty + 1;

// Every property may change while the element runs; the next buffer uses it.
constexpr auto kPropertyFlags =
    GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

// Everything the element holds beside its GObject parts. GObject neither
// constructs nor destroys C++ members: instance init and finalize do.
struct ElementState {
    // Set through the properties from any thread; read and written under the
    // object lock. The parameters and the message switch apply from the next
    // buffer, the mode from the next buffer after a renegotiation it asks for.
    kestrova::FilterParams requested;
    Mode mode = Mode::kAuto;
    bool post_messages = false;
    bool analyze = false;

    // The rest belongs to the streaming thread. The worker is built for the
    // negotiated caps at the first buffer filtered, where a failure can stop
    // the stream, and again when the requested parameters differ from its
    // own.
    bool negotiated = false;
    GstVideoInterlaceMode interlace = GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;  // of the caps
    // The buffer on its way through is analysed, and passes through as it is.
    bool analyzing = false;
    std::unique_ptr<kestrova::FrameWorker> worker;
    // Upstream may offer refused caps again and again; one error says it.
    bool refusal_posted = false;
};

// A buffer mapped as a video frame for the length of a scope. The buffer is
// not referenced again, so that a writable buffer stays writable.
class MappedFrame {
  public:
    MappedFrame(const GstVideoInfo& info, GstBuffer* buffer, GstMapFlags flags)
        : mapped_(
              gst_video_frame_map(&frame_, &info, buffer,
                                  GstMapFlags(flags | guint{GST_VIDEO_FRAME_MAP_FLAG_NO_REF}))) {}
    ~MappedFrame() {
        if (mapped_) gst_video_frame_unmap(&frame_);
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;

    explicit operator bool() const { return mapped_; }
    GstVideoFrame& frame() { return frame_; }

  private:
    GstVideoFrame frame_{};
    bool mapped_;
};

}  // namespace

struct _GstKestrova {
    GstVideoFilter parent;
    ElementState state;
};

G_DEFINE_TYPE(GstKestrova, gst_kestrova, GST_TYPE_VIDEO_FILTER)

namespace {

const GstBaseTransformClass* ParentClass() {
    return GST_BASE_TRANSFORM_CLASS(gst_kestrova_parent_class);
}

Mode ModeOf(GstKestrova* self) {
    Lock(self);
    const Mode mode = self->state.mode;
    Unlock(self);
    return mode;
}

bool AnalyzeOf(GstKestrova* self) {
    Lock(self);
    const bool analyze = self->state.analyze;
    Unlock(self);
    return analyze;
}

const char* ModeName(Mode mode) {
    return g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(ModeType())), int(mode))->value_nick;
}

// Whether the mode has the element filter `buffer` of a stream of this
// interlace mode, or with `buffer` null, any of the stream's buffers.
bool Filters(Mode mode, GstVideoInterlaceMode interlace, const GstBuffer* buffer) {
    switch (mode) {
        case Mode::kDisabled:
            return false;
        case Mode::kInterlaced:
            return true;
        case Mode::kAuto:
            break;
    }
    switch (interlace) {
        case GST_VIDEO_INTERLACE_MODE_PROGRESSIVE:
            return false;
        case GST_VIDEO_INTERLACE_MODE_MIXED:
            return !buffer || GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
        default:
            return true;
    }
}

// Buffers the element does not filter pass through as they are, the same
// buffer, through GstBaseTransform's passthrough. The mode and the caps
// decide it for the stream, which the allocation follows; in a mixed stream
// each buffer's flag then decides it for that buffer. With analyze every
// buffer passes through, and those the mode would filter are analysed on
// their way (TransformFrameIp).
void ChoosePassthrough(GstKestrova* self, const GstBuffer* buffer) {
    ElementState& state = self->state;
    const bool filters = Filters(ModeOf(self), state.interlace, buffer);
    const bool analyze = AnalyzeOf(self);
    state.analyzing = analyze && filters;
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), analyze || !filters);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstKestrova* self = GST_KESTROVA(object);
    if (id == kModeProperty) {
        const auto mode = Mode(g_value_get_enum(value));
        Lock(self);
        const bool changed = self->state.mode != mode;
        self->state.mode = mode;
        Unlock(self);
        if (!changed) return;
        GST_INFO_OBJECT(self, "mode %s", ModeName(mode));
        // The next buffer renegotiates, and the allocation follows the mode.
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
        return;
    }
    if (id == kPostMessagesProperty) {
        Lock(self);
        self->state.post_messages = g_value_get_boolean(value);
        Unlock(self);
        return;
    }
    if (id == kAnalyzeProperty) {
        const bool analyze = g_value_get_boolean(value);
        Lock(self);
        const bool changed = self->state.analyze != analyze;
        self->state.analyze = analyze;
        Unlock(self);
        // As for the mode: the allocation follows the passthrough.
        if (changed) gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
        return;
    }
    if (id < PropertyId(0) || id >= PropertyId(kestrova::kParams.size())) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const size_t index = id - PropertyId(0);
    const int32_t given = kestrova::kParams[index].type == kestrova::ParamType::kBool
                              ? g_value_get_boolean(value)
                              : g_value_get_int(value);
    Lock(self);
    self->state.requested.Set(index, given);
    Unlock(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstKestrova* self = GST_KESTROVA(object);
    if (id == kModeProperty) {
        g_value_set_enum(value, int(ModeOf(self)));
        return;
    }
    if (id == kPostMessagesProperty) {
        Lock(self);
        g_value_set_boolean(value, self->state.post_messages);
        Unlock(self);
        return;
    }
    if (id == kAnalyzeProperty) {
        g_value_set_boolean(value, AnalyzeOf(self));
        return;
    }
    if (id < PropertyId(0) || id >= PropertyId(kestrova::kParams.size())) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const size_t index = id - PropertyId(0);
    Lock(self);
    const int32_t current = self->state.requested.Get(index);
    Unlock(self);
    if (kestrova::kParams[index].type == kestrova::ParamType::kBool)
        g_value_set_boolean(value, current != 0);
    else
        g_value_set_int(value, current);
}

void Finalize(GObject* object) {
    GST_KESTROVA(object)->state.~ElementState();
    G_OBJECT_CLASS(gst_kestrova_parent_class)->finalize(object);
}

// Frees the work buffers when the element leaves the streaming states.
gboolean Stop(GstBaseTransform* trans) {
    ElementState& state = GST_KESTROVA(trans)->state;
    state.negotiated = false;
    state.interlace = GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
    state.analyzing = false;
    state.worker.reset();
    state.refusal_posted = false;
    return ParentClass()->stop ? ParentClass()->stop(trans) : TRUE;
}

// Caps outside the pad templates never reach SetInfo; the log says so.
gboolean AcceptCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps) {
    const gboolean accepted = ParentClass()->accept_caps(trans, direction, caps);
    if (!accepted)
        GST_DEBUG_OBJECT(trans,
                         "refused caps %" GST_PTR_FORMAT
                         ": outside the formats and sizes of the pad templates, or not "
                         "taken by the peer",
                         static_cast<void*>(caps));
    return accepted;
}

const char* FilteredBuffers(Mode mode, GstVideoInterlaceMode interlace) {
    if (!Filters(mode, interlace, nullptr)) return "none";
    return mode == Mode::kAuto && interlace == GST_VIDEO_INTERLACE_MODE_MIXED
               ? "those flagged interlaced"
               : "all";
}

gboolean SetInfo(GstVideoFilter* filter, GstCaps* incaps, GstVideoInfo* in_info,
                 GstCaps* /*outcaps*/, GstVideoInfo* /*out_info*/) {
    GstKestrova* self = GST_KESTROVA(filter);
    ElementState& state = self->state;
    state.negotiated = false;
    state.worker.reset();
    // Output caps are the input caps, so one info describes both sides.
    if (const char* problem = kestrova_gst::RefuseFormat(*in_info)) {
        GST_WARNING_OBJECT(self, "refused caps %" GST_PTR_FORMAT ": %s", static_cast<void*>(incaps),
                           problem);
        if (!state.refusal_posted)
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", problem),
                              ("refused caps %" GST_PTR_FORMAT, static_cast<void*>(incaps)));
        state.refusal_posted = true;
        return FALSE;
    }
    state.negotiated = true;
    state.refusal_posted = false;
    state.interlace = GST_VIDEO_INFO_INTERLACE_MODE(in_info);
    const Mode mode = ModeOf(self);
    GST_INFO_OBJECT(self, "negotiated %" GST_PTR_FORMAT ": %s %s; mode %s filters %s buffers",
                    static_cast<void*>(incaps), GST_VIDEO_INFO_NAME(in_info),
                    kestrova_gst::DescribeRoute(*in_info), ModeName(mode),
                    FilteredBuffers(mode, state.interlace));
    ChoosePassthrough(self, nullptr);
    return TRUE;
}

// The base class renegotiates here when asked to, and the allocation it
// decides follows the passthrough of the stream: the mode may have changed
// since it was chosen. The buffer's own choice comes after, before its
// output is made.
GstFlowReturn SubmitInputBuffer(GstBaseTransform* trans, gboolean is_discont, GstBuffer* input) {
    GstKestrova* self = GST_KESTROVA(trans);
    ChoosePassthrough(self, nullptr);
    const GstFlowReturn flow = ParentClass()->submit_input_buffer(trans, is_discont, input);
    if (flow == GST_FLOW_OK && trans->queued_buf) ChoosePassthrough(self, trans->queued_buf);
    return flow;
}

// Makes sure the worker is built for the negotiated `info` and `params`.
bool Prepare(GstKestrova* self, const GstVideoInfo& info, const kestrova::FilterParams& params) {
    ElementState& state = self->state;
    if (state.worker && state.worker->params() == params) return true;
    const int32_t width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    state.worker.reset();  // never hold the old buffers and the new at once
    try {
        state.worker = std::make_unique<kestrova::FrameWorker>(kestrova_gst::ShapeOf(info), params);
    } catch (const std::bad_alloc&) {
        GST_ELEMENT_ERROR(
            self, CORE, FAILED,
            ("Kestrova: not enough memory for the work buffers of a %d x %d frame", width, height),
            (nullptr));
        return false;
    }
    GST_DEBUG_OBJECT(self, "filtering %d x %d frames with pass1 %d, pass2 %d, w %d, checkmode %d",
                     width, height, params.pass1, params.pass2, params.w, int(params.checkmode));
    return true;
}

// Posts the element message of a filtered (or analysed) buffer: its times
// and its counts, of its `macropixels` those selected and changed.
void PostCounts(GstKestrova* self, const GstBuffer* buffer, const kestrova::FrameCounts& counts,
                int64_t macropixels) {
    const GstSegment& segment = GST_BASE_TRANSFORM(self)->segment;
    const GstClockTime timestamp = GST_BUFFER_PTS(buffer);
    GstClockTime stream_time = GST_CLOCK_TIME_NONE, running_time = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(timestamp) && segment.format == GST_FORMAT_TIME) {
        stream_time = gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, timestamp);
        running_time = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, timestamp);
    }
    GstStructure* structure = gst_structure_new(
        "kestrova", "timestamp", G_TYPE_UINT64, guint64{timestamp}, "stream-time", G_TYPE_UINT64,
        guint64{stream_time}, "running-time", G_TYPE_UINT64, guint64{running_time}, "duration",
        G_TYPE_UINT64, guint64{GST_BUFFER_DURATION(buffer)}, "selected", G_TYPE_UINT64,
        guint64(counts.selected), "changed", G_TYPE_UINT64, guint64(counts.changed), "macropixels",
        G_TYPE_UINT64, guint64(macropixels), nullptr);
    gst_element_post_message(GST_ELEMENT(self),
                             gst_message_new_element(GST_OBJECT(self), structure));
}

// The frame's counts to the log, and with post-messages (or analyze) in a
// message.
void ReportCounts(GstKestrova* self, const GstVideoFrame& in, const kestrova::FrameCounts& counts,
                  bool post_messages) {
    const int64_t macropixels =
        int64_t{GST_VIDEO_FRAME_WIDTH(&in) / 2} * GST_VIDEO_FRAME_HEIGHT(&in);
    GST_LOG_OBJECT(self,
                   "buffer at %" GST_TIME_FORMAT ": of %" G_GINT64_FORMAT
                   " macropixels %" G_GINT64_FORMAT " selected, %" G_GINT64_FORMAT " changed",
                   GST_TIME_ARGS(GST_BUFFER_PTS(in.buffer)), macropixels, counts.selected,
                   counts.changed);
    if (post_messages) PostCounts(self, in.buffer, counts, macropixels);
}

GstFlowReturn TransformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    GstKestrova* self = GST_KESTROVA(filter);
    ElementState& state = self->state;
    if (!state.negotiated) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Kestrova: a buffer came before its caps"),
                          (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    Lock(self);
    const kestrova::FilterParams params = state.requested;
    const bool post_messages = state.post_messages;
    Unlock(self);
    if (!Prepare(self, filter->in_info, params)) return GST_FLOW_ERROR;

    // The changed count of a packed frame costs a pass: made only where a
    // message or the log takes it.
    state.worker->set_count_changed(
        post_messages || gst_debug_category_get_threshold(kestrova_debug) >= GST_LEVEL_LOG);
    kestrova::FrameCounts counts;
    if (const char* problem = kestrova_gst::FilterFrame(*state.worker, *in, *out, counts)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", problem), (nullptr));
        return GST_FLOW_ERROR;
    }
    ReportCounts(self, *in, counts, post_messages);
    return GST_FLOW_OK;
}

// Every buffer that passes through comes here, read-only; with analyze those
// the mode would filter are analysed, their messages posted.
GstFlowReturn TransformFrameIp(GstVideoFilter* filter, GstVideoFrame* frame) {
    GstKestrova* self = GST_KESTROVA(filter);
    ElementState& state = self->state;
    if (!state.analyzing) return GST_FLOW_OK;
    Lock(self);
    const kestrova::FilterParams params = state.requested;
    Unlock(self);
    if (!Prepare(self, filter->in_info, params)) return GST_FLOW_ERROR;
    kestrova::FrameCounts counts;
    if (const char* problem = kestrova_gst::AnalyzeFrame(*state.worker, *frame, counts)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", problem), (nullptr));
        return GST_FLOW_ERROR;
    }
    ReportCounts(self, *frame, counts, true);
    return GST_FLOW_OK;
}

// GstVideoFilter's own transform lets a buffer that cannot be mapped pass
// with a warning, pushing an output buffer that was never written. This one
// stops the stream with an error instead.
GstFlowReturn Transform(GstBaseTransform* trans, GstBuffer* inbuf, GstBuffer* outbuf) {
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    MappedFrame in(filter->in_info, inbuf, GST_MAP_READ);
    if (!in) {
        GST_ELEMENT_ERROR(trans, STREAM, FAILED,
                          ("Kestrova: an input buffer could not be mapped as a video frame"),
                          ("buffer %" GST_PTR_FORMAT, static_cast<void*>(inbuf)));
        return GST_FLOW_ERROR;
    }
    MappedFrame out(filter->out_info, outbuf, GST_MAP_WRITE);
    if (!out) {
        GST_ELEMENT_ERROR(trans, STREAM, FAILED,
                          ("Kestrova: an output buffer could not be mapped as a video frame"),
                          ("buffer %" GST_PTR_FORMAT, static_cast<void*>(outbuf)));
        return GST_FLOW_ERROR;
    }
    return TransformFrame(filter, &in.frame(), &out.frame());
}

// A property for each parameter, named, described, ranged and defaulted as
// the table says, then the element's own.
void InstallProperties(GObjectClass* object_class) {
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        const kestrova::ParamInfo& param = kestrova::kParams[i];
        GParamSpec* pspec =
            param.type == kestrova::ParamType::kBool
                ? g_param_spec_boolean(param.name, param.name, param.effect,
                                       param.default_value != 0, kPropertyFlags)
                : g_param_spec_int(param.name, param.name, param.effect, param.minimum,
                                   param.maximum, param.default_value, kPropertyFlags);
        g_object_class_install_property(object_class, PropertyId(i), pspec);
    }
    g_object_class_install_property(
        object_class, kModeProperty,
        g_param_spec_enum("mode", "Mode",
                          "Which buffers are filtered: auto takes interlaced ones and passes "
                          "progressive ones through, which keeps still detail that only looks "
                          "like comb",
                          ModeType(), int(Mode::kAuto), kPropertyFlags));
    g_object_class_install_property(
        object_class, kPostMessagesProperty,
        g_param_spec_boolean(
            "post-messages", "Post messages",
            "Post an element message \"kestrova\" for every buffer filtered, with its timestamp, "
            "stream-time, running-time and duration and the macropixels selected and changed out "
            "of the frame's macropixels",
            FALSE, kPropertyFlags));
    g_object_class_install_property(
        object_class, kAnalyzeProperty,
        g_param_spec_boolean(
            "analyze", "Analyze",
            "Pass every buffer through unchanged, and post the message of each buffer the mode "
            "would filter (whatever post-messages says), with the macropixels the filter would "
            "select and change",
            FALSE, kPropertyFlags));
}

}  // namespace

static void gst_kestrova_class_init(GstKestrovaClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transform_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(kestrova_debug, "kestrova", 0, "Kestrova comb remover");

    object_class->set_property = SetProperty;
    object_class->get_property = GetProperty;
    object_class->finalize = Finalize;

    InstallProperties(object_class);
    gst_type_mark_as_plugin_api(ModeType(), GstPluginAPIFlags(0));

    const std::string caps = kestrova_gst::TemplateCaps();
    for (const auto& [name, direction] :
         {std::pair{"sink", GST_PAD_SINK}, std::pair{"src", GST_PAD_SRC}}) {
        GstCaps* template_caps = gst_caps_from_string(caps.c_str());
        gst_element_class_add_pad_template(
            element_class, gst_pad_template_new(name, direction, GST_PAD_ALWAYS, template_caps));
        gst_caps_unref(template_caps);
    }
    gst_element_class_set_static_metadata(
        element_class, "Kestrova comb remover", "Filter/Effect/Video/Deinterlace",
        "Removes comb artefacts, the saw-tooth edges that motion leaves in interlaced video: "
        "repairs only the areas where the two fields of a frame disagree, with a vertical blend, "
        "and passes the rest of the picture through unchanged",
        "The Kestrova developers");
    gst_element_class_add_static_metadata(element_class, GST_ELEMENT_METADATA_DOC_URI,
                                          "https://kestrova.example/docs/gstreamer.md");

    transform_class->stop = Stop;
    transform_class->accept_caps = AcceptCaps;
    transform_class->submit_input_buffer = SubmitInputBuffer;
    transform_class->transform = Transform;
    filter_class->set_info = SetInfo;
    // Also keeps GstVideoFilter from switching the element to work in place.
    filter_class->transform_frame = TransformFrame;
    // Called for the buffers that pass through, read-only.
    filter_class->transform_frame_ip = TransformFrameIp;
}

static void gst_kestrova_init(GstKestrova* self) {
    new (&self->state) ElementState();
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), FALSE);
}
