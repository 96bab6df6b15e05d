#include "obs/comb_filter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "core/frame_worker.h"
#include "core/params.h"
#include "obs/frame_format.h"
#include "obs/locale_keys.h"

namespace kestrova_obs {

namespace {

using kestrova::FilterParams;
using kestrova::FrameShape;
using kestrova::FrameWorker;

bool SameShape(const FrameShape& a, const FrameShape& b) {
    return a.layout == b.layout && a.format.width == b.format.width &&
           a.format.height == b.format.height && a.format.chroma == b.format.chroma &&
           a.format.depth == b.format.depth;
}

// What the frames that came last were: a change of any part is logged once.
struct FrameKind {
    video_format format = VIDEO_FORMAT_NONE;
    uint32_t width = 0;
    uint32_t height = 0;

    friend bool operator==(const FrameKind&, const FrameKind&) = default;
};

FrameKind KindOf(const obs_source_frame& frame) {
    return {frame.format, frame.width, frame.height};
}

class CombRepair {
  public:
    explicit CombRepair(obs_data_t* settings) { Update(settings); }

    // From any thread: the parameters the next frame is filtered with.
    void Update(obs_data_t* settings) {
        FilterParams params;
        for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
            const long long value = obs_data_get_int(settings, kestrova::kParams[i].name);
            params.Set(i, int32_t(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max())));
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        requested_ = params;
    }

    // On the thread that renders the source, one frame at a time: the
    // frame repaired in place, or as it came where it cannot be.
    obs_source_frame* Filter(obs_source_frame* frame) {
        FilterParams params;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            params = requested_;
        }
        const FrameKind kind = KindOf(*frame);
        const FrameFormat format = FormatOf(kind.format, kind.width, kind.height);
        if (format.refusal) {
            PassThrough(kind, format.refusal);
            return frame;
        }
        if (!Prepare(kind, format.shape, params)) return frame;
        try {
            const kestrova::FramePlanes planes = PlanesOf(*frame);
            worker_->Filter(planes, planes);
        } catch (const std::bad_alloc&) {
            // The engine's first in-place 4:2:0 frame sizes one more buffer.
            worker_.reset();
            failed_ = {kind, params};
            Log(kind, "Kestrova: not enough memory to filter");
        }
        return frame;
    }

  private:
    // Makes the worker fit frames of `shape` and `params`; false where it
    // cannot, and the frame passes through.
    bool Prepare(const FrameKind& kind, const FrameShape& shape, const FilterParams& params) {
        if (worker_ && SameShape(worker_->shape(), shape) && worker_->params() == params)
            return true;
        if (failed_ && failed_->kind == kind && failed_->params == params) return false;
        worker_.reset();  // never hold the old buffers and the new at once
        try {
            worker_ = std::make_unique<FrameWorker>(shape, params);
        } catch (const std::bad_alloc&) {
            failed_ = {kind, params};
            Log(kind, "Kestrova: not enough memory for the work buffers");
            return false;
        }
        failed_.reset();
        if (!(logged_ == kind) || !logged_repairing_) {
            blog(LOG_INFO, "[kestrova-obs] repairing %ux%u %s frames", kind.width, kind.height,
                 get_video_format_name(kind.format));
            logged_ = kind;
            logged_repairing_ = true;
        }
        return true;
    }

    void PassThrough(const FrameKind& kind, const char* refusal) {
        worker_.reset();
        if (logged_ == kind && !logged_repairing_) return;
        Log(kind, refusal);
    }

    void Log(const FrameKind& kind, const char* why) {
        blog(LOG_WARNING, "[kestrova-obs] %s: %ux%u %s frames pass through untouched", why,
             kind.width, kind.height, get_video_format_name(kind.format));
        logged_ = kind;
        logged_repairing_ = false;
    }

    std::mutex mutex_;
    FilterParams requested_;  // under mutex_

    // The rendering thread's own.
    std::unique_ptr<FrameWorker> worker_;
    struct Failure {
        FrameKind kind;
        FilterParams params;
    };
    std::optional<Failure> failed_;  // the frames and parameters whose worker could not be had
    FrameKind logged_;               // the frames the last log line was about,
    bool logged_repairing_ = false;  // and whether it said they are repaired
};

const char* GetName(void*) {
    return obs_module_text(kNameKey);
}

void* Create(obs_data_t* settings, obs_source_t*) {
    try {
        return new CombRepair(settings);
    } catch (const std::bad_alloc&) {
        blog(LOG_ERROR, "[kestrova-obs] Kestrova: not enough memory for the filter");
        return nullptr;
    }
}

void Destroy(void* data) {
    delete static_cast<CombRepair*>(data);
}

void Update(void* data, obs_data_t* settings) {
    static_cast<CombRepair*>(data)->Update(settings);
}

obs_source_frame* FilterVideo(void* data, obs_source_frame* frame) {
    return static_cast<CombRepair*>(data)->Filter(frame);
}

void GetDefaults(obs_data_t* settings) {
    for (const kestrova::ParamInfo& param : kestrova::kParams)
        obs_data_set_default_int(settings, param.name, param.default_value);
}

// The parameters as the table has them: the thresholds and the gap as
// sliders over their ranges, check mode as a choice of what to show.
obs_properties_t* GetProperties(void*) {
    obs_properties_t* properties = obs_properties_create();
    for (const kestrova::ParamInfo& param : kestrova::kParams) {
        const std::string label = LabelKey(param), effect = EffectKey(param);
        obs_property_t* property;
        if (param.type == kestrova::ParamType::kBool) {
            property =
                obs_properties_add_list(properties, param.name, obs_module_text(label.c_str()),
                                        OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
            obs_property_list_add_int(property, obs_module_text(kRepairKey), 0);
            obs_property_list_add_int(property, obs_module_text(kShowSelectionKey), 1);
        } else {
            property = obs_properties_add_int_slider(properties, param.name,
                                                     obs_module_text(label.c_str()), param.minimum,
                                                     param.maximum, 1);
        }
        obs_property_set_long_description(property, obs_module_text(effect.c_str()));
    }
    return properties;
}

}  // namespace

obs_source_info CombRepairInfo() {
    obs_source_info info{};
    info.id = kFilterId;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.get_name = GetName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = GetDefaults;
    info.get_properties = GetProperties;
    info.filter_video = FilterVideo;
    return info;
}

}  // namespace kestrova_obs
