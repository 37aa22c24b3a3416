/*
 * Builds card objects and card records from the face textures' names, and reorders the two kinds
 * of list in step. Awake caches the names and the count, so it has to run before the deck or
 * single cards are requested. GetDeckVisual and GetICards both walk that cache in the same order,
 * which makes their results index-parallel as long as every object could be made. The sort and
 * shuffle methods keep that pairing by applying each move to both lists.
 */
#include "game/CardsHelper.h"

#include <array>
#include <charconv>

#include "platform/Camera.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"

int CardsHelper::SetTextureName = Shader::PropertyToID("_MainTex");

namespace {
Suit SuitOfLetter(const std::string& letter) {
    if (letter == "C") return Suit::Club;
    if (letter == "D") return Suit::Diamond;
    if (letter == "H") return Suit::Heart;
    if (letter == "S") return Suit::Spade;
    // Any other letter, including an empty one, gives the placeholder suit, which SortCardsByColor
    // leaves out.
    return Suit::None;
}

// The name's parts separated by '_'.
std::vector<std::string> SplitName(const std::string& name) {
    // There is always at least one part, since text without '_' comes back whole; GetICard relies
    // on this for parts[0]. "H_10" gives "H" and "10".
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = name.find('_', start);
        parts.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

bool ParseInt(const std::string& text, int& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    // The whole text has to be a number: "10" passes, while "10x" stops before the end and fails,
    // as does a face letter.
    return ec == std::errc() && ptr == last && !text.empty();
}
}  // namespace

void CardsHelper::Awake() {
    SetBackTexture();
    _cardDeckNames.clear();
    _cardDeckNames.reserve(cardDeckSprites.size());
    // A missing texture still gets an empty name, so names and sprites keep the same indexes.
    for (const Texture* t : cardDeckSprites) _cardDeckNames.push_back(t ? t->name : std::string());
    _cardsLen = static_cast<int>(cardDeckSprites.size());
}

// The template is a builder, so its shared back material is reached through one
// throw-away instance; every later card shares that material and shows the back.
void CardsHelper::SetBackTexture() {
    if (!cardPr || !cardBackTexture) return;
    SceneObject* probe = Engine::Instantiate(cardPr, Vec3(0), Quat(1, 0, 0, 0));
    if (!probe) return;
    // The probe exists only to reach the material, so it is hidden until it is destroyed.
    probe->SetActive(false);
    Transform* t = probe->transform();
    if (t->childCount() > 0) {
        auto* back = t->GetChild(0)->gameObject()->GetComponent<MeshRenderer>();
        if (back && back->sharedMaterial) back->sharedMaterial->SetTexture(SetTextureName, cardBackTexture);
    }
    Engine::Destroy(probe);
}

SceneObject* CardsHelper::GetCardVisual(const std::string& cardName) {
    int position = -1;
    for (size_t i = 0; i < _cardDeckNames.size(); ++i) {
        if (_cardDeckNames[i] == cardName) {
            position = static_cast<int>(i);
            break;
        }
    }
    if (position < 0 || !cardPr) return nullptr;
    Texture* face = cardDeckSprites[static_cast<size_t>(position)];
    // The texture must also be the one registered under its own name; a different texture
    // registered under that name counts as missing.
    if (!face || TextureRegistry::Find(face->name) != face) return nullptr;

    const Vec3 at = cardParent ? cardParent->position() : Vec3(0);
    SceneObject* card = Engine::Instantiate(cardPr, at, EulerToQuat(cardInitEulerAngles), cardParent);
    if (!card) return nullptr;
    card->name = cardName;
    card->transform()->SetLocalScale(GetCardSize());
    if (auto* renderer = card->GetComponent<MeshRenderer>()) renderer->material()->SetTexture(SetTextureName, face);
    return card;
}

Vec3 CardsHelper::GetCardSize() { return Camera::main() ? Vec3(1.5f, 1.5f, 1) : Vec3(1, 1, 1); }

std::vector<SceneObject*> CardsHelper::GetDeckVisual() {
    std::vector<SceneObject*> deck;
    deck.reserve(static_cast<size_t>(_cardsLen));
    for (int i = 0; i < _cardsLen; ++i) {
        const std::string& name = _cardDeckNames[static_cast<size_t>(i)];
        if (SceneObject* card = GetCardVisual(name)) {
            deck.push_back(card);
        } else {
            Log::Info(name + " not created successfully");
        }
    }
    return deck;
}

CallBreakCard* CardsHelper::GetICard(const std::string& initName) {
    static const std::array<std::string, 4> faces{"J", "Q", "K", "A"};
    const std::vector<std::string> parts = SplitName(initName);
    const std::string rank = parts.size() > 1 ? parts[1] : std::string();
    int value = 0;
    if (!ParseInt(rank, value)) {
        int facePosition = -1;
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i] == rank) facePosition = static_cast<int>(i);
        // Faces follow the number cards: J is 11, Q 12, K 13 and A 14, so an ace ranks highest.
        value = 11 + facePosition;
    }
    // Growing the vector moves only the unique_ptrs, so record pointers handed out earlier stay
    // valid.
    ownedCards.push_back(std::make_unique<CallBreakCard>(SuitOfLetter(parts[0]), value));
    return ownedCards.back().get();
}

std::vector<CallBreakCard*> CardsHelper::GetICards() {
    std::vector<CallBreakCard*> cards;
    cards.reserve(_cardDeckNames.size());
    for (const std::string& name : _cardDeckNames) cards.push_back(GetICard(name));
    return cards;
}

void CardsHelper::SortCardsByColor(std::vector<SceneObject*>& cards, std::vector<CallBreakCard*>& twoThreeFiveCards) {
    // Rows per suit; a row grows past 13 only for decks that are not a single pack.
    std::array<std::vector<SceneObject*>, 4> objectRows;
    std::array<std::vector<CallBreakCard*>, 4> recordRows;
    for (size_t p = 0; p < twoThreeFiveCards.size(); ++p) {
        // None is -1, which becomes a huge size_t and is caught by the check below.
        const auto s = static_cast<size_t>(SuitIndex(twoThreeFiveCards[p]->GetSuit()));
        if (s > 3) continue;  // a placeholder has no suit row
        // A record without an object gets a null one, so both rows stay the same length.
        objectRows[s].push_back(p < cards.size() ? cards[p] : nullptr);
        recordRows[s].push_back(twoThreeFiveCards[p]);
    }
    std::vector<SceneObject*> groupedObjects;
    std::vector<CallBreakCard*> groupedRecords;
    groupedObjects.reserve(cards.size());
    groupedRecords.reserve(twoThreeFiveCards.size());
    for (size_t s = 0; s < 4; ++s) {
        groupedObjects.insert(groupedObjects.end(), objectRows[s].begin(), objectRows[s].end());
        groupedRecords.insert(groupedRecords.end(), recordRows[s].begin(), recordRows[s].end());
    }
    cards = std::move(groupedObjects);
    twoThreeFiveCards = std::move(groupedRecords);
}

// Swaps neighbours that are out of order and goes back to the start after each swap, until a pass
// meets none. The records decide the order, so there must be at least as many as objects.
// Ascending 5,3,4 becomes 3,5,4 and then 3,4,5.
void CardsHelper::SortDeckByValue(std::vector<SceneObject*>& cards, std::vector<CallBreakCard*>& twoThreeFiveCards,
                                  bool isSortedByColor, bool isAscending) {
    const int count = static_cast<int>(cards.size());
    int i = 0;
    int restart = 0;
    while (i < count - 1) {
        const CallBreakCard* a = twoThreeFiveCards[static_cast<size_t>(i)];
        const CallBreakCard* b = twoThreeFiveCards[static_cast<size_t>(i + 1)];
        if (isSortedByColor && a->GetSuit() != b->GetSuit()) {
            // Remembers the last card of the previous suit, so a swap goes back only to the
            // current run and not to the whole list's start. The lists must already be grouped by
            // suit.
            restart = i;
            i = i + 1;
            continue;
        }
        // The comparison is strict: equal values are never swapped, which keeps their order and
        // lets the loop end.
        const bool outOfOrder = isAscending ? a->GetValue() > b->GetValue() : a->GetValue() < b->GetValue();
        if (outOfOrder) {
            SwapArrValue(cards, i, i + 1);
            SwapArrValue(twoThreeFiveCards, i, i + 1);
            i = isSortedByColor ? restart : 0;
        } else {
            i = i + 1;
        }
    }
}

void CardsHelper::ShuffleCards(std::vector<SceneObject*>& cardsGO, std::vector<CallBreakCard*>& cards) {
    Rng rng(Random::NextSeed());
    const int count = static_cast<int>(cardsGO.size());
    for (int i = 0; i < count; ++i) {
        // Each card swaps with a position from 0 to its own, itself included; the same pair of
        // indexes is used on both lists to keep objects and records matched.
        const int a = rng.Range(0, i + 1);
        SwapArrValue(cardsGO, a, i);
        SwapArrValue(cards, a, i);
    }
}
