/*
 * Applies player input and game calls to the presentation components, and works out from their
 * state what drawing and sound need. Input to a Button, TextInput or Slider must pass the
 * interactable check; a new value is cut or clamped and stored before a copy of the listener list
 * is run. Drawing order depends on the world's SortingLayers service, while animations and
 * particle effects take their start time from the world's clock.
 */
#include "engine/ui/presentation.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"

#include <algorithm>

namespace engine {
namespace {

// Where the first `limit` UTF-8 characters of `text` end, so a cut never splits a character.
std::size_t byteLengthOfCharacters(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx; other bytes start a character. For "éa"
        // (C3 A9 61) with limit 1, byte 61 is the second start, so the result is 2.
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && ++characters > limit) {
            return i;
        }
    }
    return text.size();
}

} // namespace

Sprite Sprite::fromTexture(std::shared_ptr<const base::Texture> texture, int x, int y, int width, int height,
                           Vec2 pivot) {
    Sprite s;
    s.texture = std::move(texture);
    s.rectX = x;
    s.rectY = y;
    s.rectWidth = width;
    s.rectHeight = height;
    s.pivot = pivot;
    return s;
}

std::string Sprite::describe() const {
    if (!id.empty()) {
        return id;
    }
    if (texture) {
        return "texture " + std::to_string(rectWidth) + "x" + std::to_string(rectHeight);
    }
    return "";
}

int SortingLayers::rank(std::string_view layer) const {
    auto it = std::find(m_backToFront.begin(), m_backToFront.end(), layer);
    if (it == m_backToFront.end()) {
        // With the list Back, Default, Front, "Front" ranks 2 and an unknown name ranks 1, the
        // place of Default.
        it = std::find(m_backToFront.begin(), m_backToFront.end(), defaultLayer);
    }
    return it == m_backToFront.end() ? 0 : static_cast<int>(it - m_backToFront.begin());
}

int sortingLayerRank(const World& world, std::string_view layer) {
    const SortingLayers* layers = world.findService<SortingLayers>();
    return layers == nullptr ? 0 : layers->rank(layer);
}

std::tuple<int, int, std::uint64_t> drawingOrder(const SpriteRenderer& sprite) {
    return {sortingLayerRank(sprite.world(), sprite.sortingLayer), sprite.sortingOrder,
            sprite.creationSequence()};
}

void Button::click() {
    if (!interactable) {
        return;
    }
    // A listener may change the listener list (a panel rebinding its buttons): run a copy.
    const auto listeners = m_listeners;
    for (const auto& listener : listeners) {
        listener();
    }
}

void TextInput::setTextFromUser(std::string value) {
    if (!interactable) {
        return;
    }
    if (characterLimit > 0) {
        value.resize(byteLengthOfCharacters(value, characterLimit));
    }
    text = std::move(value);
    // Unlike Slider, this tells the listeners even when the text did not change; they receive the
    // text after the cut.
    const auto listeners = m_changeListeners;
    for (const auto& listener : listeners) {
        listener(text);
    }
}

void Animator::play(std::string state) {
    m_state = std::move(state);
    m_playing = true;
    m_stateStartTime = world().time();
}

bool Animator::getBool(const std::string& name) const {
    auto it = m_bools.find(name);
    return it != m_bools.end() && it->second;
}

void ParticleEffect::play() {
    m_playing = true;
    m_startTime = world().time();
}

void AudioSource::play() {
    m_playing = true;
    ++m_playCount;
}

void ScrollView::scrollFromUser(float newOffset, float maxOffset) {
    // std::clamp needs a lower bound no greater than the upper one, so a negative maxOffset counts
    // as 0 and the view stays at the top.
    offset = std::clamp(newOffset, 0.0f, std::max(0.0f, maxOffset));
}

void Slider::setValueFromUser(float newValue) {
    newValue = std::clamp(newValue, 0.0f, 1.0f);
    // Compared after clamping: with the knob at 1, a drag to 1.3 becomes 1 and no listener runs.
    if (!interactable || newValue == value) {
        return;
    }
    value = newValue;
    const auto listeners = m_changeListeners;
    for (const auto& listener : listeners) {
        listener(value);
    }
}

float SoundMix::volumeOf(const AudioSource& source) const {
    // Each factor is clamped before multiplying: music at volume 0.5 under musicVolume 0.5 plays
    // at 0.25. The effects switch does not touch music, but muted silences both.
    const float own = std::clamp(source.volume, 0.0f, 1.0f);
    if (muted) {
        return 0;
    }
    if (source.music) {
        return own * std::clamp(musicVolume, 0.0f, 1.0f);
    }
    return effects ? own : 0;
}

} // namespace engine
