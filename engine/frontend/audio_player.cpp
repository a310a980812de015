/*
 * Turns the play state of audio sources into sound on mixer channels. `open` builds a player only
 * once both the SDL audio subsystem and the mixer run, so the destructor can close both. `sync`
 * drops the voices of vanished sources, collects clips that ended, then starts new plays through
 * `start` and adjusts running ones through `follow`. Clips are converted once in `clip` and kept
 * as long as the player. A voice's channel number and that channel's `m_channelOwner` slot refer
 * to each other and must change together.
 */
#include "engine/frontend/audio_player.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"

#ifndef __EMSCRIPTEN__
#include <alsa/asoundlib.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace engine::frontend {
namespace {

constexpr int mixChannels = 32;

#ifndef __EMSCRIPTEN__

// ALSA prints each failed step of its device probe to stderr; on a machine without sound that is
// eight lines before our own warning says the same. They go to the log file instead.
void logAlsaMessage(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message =
        std::string("sound: ALSA ") + file + ":" + std::to_string(line) + " " + function + ": " + text;
    if (error != 0) {
        message += std::string(" (") + snd_strerror(error) + ")";
    }
    base::Log::write(message, base::Severity::info);
}
#endif

} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::open(AssetSource assets) {
#ifndef __EMSCRIPTEN__
    // Set before SDL starts audio, so that messages from the device probe already reach it.
    snd_lib_error_set_handler(logAlsaMessage);
#endif
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        base::Log::write(std::string("sound: no audio device, playing silent: ") + SDL_GetError(),
                         base::Severity::warning);
        return nullptr;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        base::Log::write(std::string("sound: the mixer does not open, playing silent: ") + Mix_GetError(),
                         base::Severity::warning);
        // No player exists yet whose destructor would undo the subsystem start, so it is undone
        // here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<AudioPlayer> player(new AudioPlayer(std::move(assets)));
    // The device may open with another rate or channel count than asked for; clips are converted
    // to what is reported here.
    Mix_QuerySpec(&player->m_frequency, &player->m_format, &player->m_channels);
    Mix_AllocateChannels(mixChannels);
    player->m_channelOwner.assign(mixChannels, nullptr);
    return player;
}

AudioPlayer::AudioPlayer(AssetSource assets) : m_assets(std::move(assets)) {}

AudioPlayer::~AudioPlayer() {
    // Channels stop before their chunks are freed, and the chunks go before the mixer closes.
    Mix_HaltChannel(-1);
    for (auto& [id, c] : m_clips) {
        if (c->chunk != nullptr) {
            Mix_FreeChunk(c->chunk);
        }
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const AudioPlayer::Clip* AudioPlayer::clip(const std::string& id) {
    auto it = m_clips.find(id);
    if (it != m_clips.end()) {
        // A clip that failed stays in the map with a null chunk, so it is neither looked up nor
        // warned about again.
        return it->second->chunk != nullptr ? it->second.get() : nullptr;
    }
    auto made = std::make_unique<Clip>();
    std::optional<SoundClip> sound = m_assets.clip ? m_assets.clip(id) : std::nullopt;
    if (!sound || sound->samples.empty() || sound->channels <= 0) {
        base::Log::write("sound: no clip named '" + id + "'; it stays silent", base::Severity::warning);
    } else {
        // Convert once to the device's format; the chunk plays straight from these bytes.
        SDL_AudioCVT cvt;
        const int built =
            SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(sound->channels), sound->sampleRate,
                              m_format, static_cast<Uint8>(m_channels), m_frequency);
        const std::size_t inBytes = sound->samples.size() * sizeof(std::int16_t);
        if (built >= 0) {
            // The conversion runs in place, so the buffer must hold its largest stage. For
            // example, 1000 mono samples at 22050 Hz are 2000 bytes, but become about 8000 as
            // 16-bit stereo at 44100 Hz.
            made->bytes.resize(inBytes * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
            std::memcpy(made->bytes.data(), sound->samples.data(), inBytes);
            if (built > 0) {
                cvt.len = static_cast<int>(inBytes);
                cvt.buf = made->bytes.data();
                SDL_ConvertAudio(&cvt);
                made->bytes.resize(static_cast<std::size_t>(cvt.len_cvt));
            } else {
                made->bytes.resize(inBytes);
            }
            // The chunk points into `bytes` without copying them, so it is made after the last
            // resize, and `bytes` must stay untouched while the chunk lives.
            made->chunk = Mix_QuickLoad_RAW(made->bytes.data(), static_cast<Uint32>(made->bytes.size()));
            made->loops = sound->loops;
        }
        if (made->chunk == nullptr) {
            base::Log::write("sound: clip '" + id + "' cannot be prepared: " + SDL_GetError(),
                             base::Severity::warning);
        }
    }
    const Clip* result = made->chunk != nullptr ? made.get() : nullptr;
    m_clips.emplace(id, std::move(made));
    return result;
}

void AudioPlayer::halt(Voice& voice) {
    if (voice.channel >= 0) {
        Mix_HaltChannel(voice.channel);
        m_channelOwner[static_cast<std::size_t>(voice.channel)] = nullptr;
        voice.channel = -1;
    }
}

void AudioPlayer::start(AudioSource& source, Voice& voice) {
    halt(voice);
    const Clip* c = clip(source.clip);
    if (c == nullptr) {
        return;
    }
    const bool loops = source.loop || c->loops;
    // Channel -1 asks for any free channel; a loop count of -1 repeats without end, 0 plays once.
    const int channel = Mix_PlayChannel(-1, c->chunk, loops ? -1 : 0);
    if (channel < 0) {
        return; // every channel busy: this play is dropped, as a phone's mixer would
    }
    // The channel may have been a finished voice's: that voice no longer owns it.
    if (const AudioSource* previous = m_channelOwner[static_cast<std::size_t>(channel)]) {
        // Catches a clip that ended after the pass over ended clips in `sync`. With the old number
        // left in place, two voices would share the channel, and halting the older would cut off
        // the new sound.
        if (auto it = m_voices.find(previous); it != m_voices.end()) {
            it->second.channel = -1;
        }
    }
    m_channelOwner[static_cast<std::size_t>(channel)] = &source;
    voice.channel = channel;
    // A new play starts unpaused on its channel; `follow`, called next in the same `sync`, pauses
    // it if music is held.
    voice.paused = false;
}

void AudioPlayer::follow(const AudioSource& source, Voice& voice, const SoundMix* mix) {
    const float volume = mix != nullptr ? mix->volumeOf(source) : std::clamp(source.volume, 0.0f, 1.0f);
    // The mixer takes whole steps from 0 to 128, and the cast rounds down: 0.3 gives 38.
    Mix_Volume(voice.channel, static_cast<int>(volume * MIX_MAX_VOLUME));
    const bool paused = source.music && m_musicPaused;
    if (paused != voice.paused) {
        paused ? Mix_Pause(voice.channel) : Mix_Resume(voice.channel);
        voice.paused = paused;
    }
}

void AudioPlayer::sync(World& world) {
    const SoundMix* mix = world.findService<SoundMix>();
    const std::vector<AudioSource*> sources = world.findObjectsOfType<AudioSource>(true);
    std::unordered_set<const AudioSource*> present(sources.begin(), sources.end());
    for (auto it = m_voices.begin(); it != m_voices.end();) {
        // The presence test comes first because a vanished source must not be dereferenced. The
        // handle test catches a different object's source at a reused address, which must not
        // inherit the old voice.
        if (!present.contains(it->first) || !(it->second.object == it->first->object().handle())) {
            halt(it->second);
            it = m_voices.erase(it);
        } else {
            ++it;
        }
    }
    // First the ends, so a channel freed this frame is not mistaken for a voice still playing.
    for (AudioSource* source : sources) {
        auto it = m_voices.find(source);
        if (it == m_voices.end() || it->second.channel < 0) {
            continue;
        }
        if (Mix_Playing(it->second.channel) == 0) {
            m_channelOwner[static_cast<std::size_t>(it->second.channel)] = nullptr;
            it->second.channel = -1;
            // If the source was played again since, the clip that ended belongs to the earlier
            // play; marking it finished would swallow the new one, which the next loop starts.
            if (source->playing() && source->playCount() == it->second.playsSeen) {
                source->markFinished();
            }
        }
    }
    for (AudioSource* source : sources) {
        auto [it, added] = m_voices.try_emplace(source);
        Voice& voice = it->second;
        if (added) {
            voice.object = source->object().handle();
        }
        const bool audible = source->enabled() && source->object().activeInHierarchy();
        if (!audible || !source->playing()) {
            halt(voice);
            // Plays made while the source is inaudible count as seen, so they do not start late
            // when it becomes audible again.
            voice.playsSeen = source->playCount();
            continue;
        }
        if (source->playCount() != voice.playsSeen) {
            // Recorded before the attempt, so a play that finds no clip or no free channel is not
            // retried each frame.
            voice.playsSeen = source->playCount();
            start(*source, voice);
        }
        if (voice.channel >= 0) {
            follow(*source, voice, mix);
        }
    }
}

} // namespace engine::frontend
