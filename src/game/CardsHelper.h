#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/CallBreakCard.h"
#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/MathTypes.h"
#include "platform/Texture.h"

class SceneObject;
class Transform;

// The card catalogue: turns the 52 face textures into card records and card
// objects, and orders or shuffles pairs of index-parallel lists (objects, records).
// It owns every CallBreakCard it makes, for its own lifetime.
class CardsHelper : public Component {
public:
    // The face textures, named "<suit>_<rank>" (e.g. "H_10", "S_A").
    std::vector<Texture*> cardDeckSprites;
    Texture* cardBackTexture = nullptr;
    // One card: its own renderer shows the face, its child 0's renderer the back.
    ObjectTemplate cardPr;
    Transform* cardParent = nullptr;
    Vec3 cardInitEulerAngles{0, 0, 0};

    // Identifier of the material texture property "_MainTex".
    static int SetTextureName;

    void Awake() override;

    // A new card object named cardName, or null if the name or its texture is missing.
    SceneObject* GetCardVisual(const std::string& cardName);
    // One new card object per face texture, in catalogue order.
    std::vector<SceneObject*> GetDeckVisual();
    // A new card record parsed from a texture name (owned by this catalogue).
    CallBreakCard* GetICard(const std::string& initName);
    // One new card record per face texture, in catalogue order.
    std::vector<CallBreakCard*> GetICards();

    // Groups both lists by suit (hearts, clubs, diamonds, spades), stable within a suit.
    void SortCardsByColor(std::vector<SceneObject*>& cards, std::vector<CallBreakCard*>& twoThreeFiveCards);
    // Orders by value (within each suit run when isSortedByColor); equal values keep their order.
    void SortDeckByValue(std::vector<SceneObject*>& cards, std::vector<CallBreakCard*>& twoThreeFiveCards,
                         bool isSortedByColor, bool isAscending);
    // Permutes both lists with the same uniformly random permutation (a new generator per call).
    void ShuffleCards(std::vector<SceneObject*>& cardsGO, std::vector<CallBreakCard*>& cards);

private:
    std::vector<std::string> _cardDeckNames;
    int _cardsLen = 0;
    std::vector<std::unique_ptr<CallBreakCard>> ownedCards;

    Vec3 GetCardSize();
    void SetBackTexture();
    template <class T>
    static void SwapArrValue(std::vector<T>& list, int i, int j) {
        T tmp = list[static_cast<size_t>(i)];
        list[static_cast<size_t>(i)] = list[static_cast<size_t>(j)];
        list[static_cast<size_t>(j)] = tmp;
    }
};
