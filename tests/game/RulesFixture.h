/*
 * Builds the world the rule tests share: a manager set to spade trumps, Call Break and 13 cards
 * per player, and a catalogue filled suit by suit. Tests state hands and expected orders as text
 * such as "H_5 C_K". Cards turns that text into records, Objects makes a parallel list of scene
 * objects, and Name and Names turn records back into text for comparison. Derived fixtures must
 * run this SetUp first, because they use the manager and catalogue it creates.
 */
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/CardsHelper.h"
#include "game/GameManager.h"
#include "platform/EngineFixture.h"
#include "platform/Engine.h"
#include "platform/HeadlessHost.h"
#include "platform/Random.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"

// A clean world with the real GameManager (kept inactive, so its match never
// starts) supplying the fields the rules read, and a card catalogue of the 52 faces.
class RulesTest : public FreshWorldTest {
protected:
    void SetUp() override {
        FreshWorldTest::SetUp();
        TextureRegistry::Clear();
        Random::Seed(7);
        SceneObject* managerObject = Engine::CreateObject("GameManager");
        // Must precede AddComponent, so the manager component is never attached to an active
        // object.
        managerObject->SetActive(false);
        gameManager = managerObject->AddComponent<GameManager>();
        gameManager->trumpSuit = Suit::Spade;
        gameManager->isCallBreak = true;
        gameManager->playerCardsCount = 13;
        Engine::BeginBuild();
        helperObject = Engine::CreateObject("CardsHelper");
        cardsHelper = helperObject->AddComponent<CardsHelper>();
        // Position in the list is 13 times the suit's place plus the rank's place, so C_2 is 0,
        // D_2 is 13 and S_A is 51.
        for (const std::string& name : AllCardNames()) cardsHelper->cardDeckSprites.push_back(TextureRegistry::Get(name, 250, 350));
        cardsHelper->cardBackTexture = TextureRegistry::Get("card_back", 250, 350);
        cardsHelper->cardPr = [] {
            SceneObject* card = Engine::CreateObject("Card");
            card->AddComponent<MeshRenderer>();
            Engine::CreateObject("Back", card->transform())->AddComponent<MeshRenderer>();
            return card;
        };
        Engine::EndBuild();
    }

    static std::vector<std::string> AllCardNames() {
        std::vector<std::string> names;
        for (const char* suit : {"C", "D", "H", "S"})
            for (const char* rank : {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"})
                names.push_back(std::string(suit) + "_" + rank);
        return names;
    }

    // Records for space-separated texture names ("H_5 C_K"), owned by the catalogue.
    std::vector<CallBreakCard*> Cards(const std::string& names) {
        std::vector<CallBreakCard*> cards;
        std::istringstream in(names);
        // Extraction skips spaces and stops at the end of the text, so an empty string gives an
        // empty hand.
        for (std::string name; in >> name;) cards.push_back(cardsHelper->GetICard(name));
        return cards;
    }
    // One plain scene object per card, named like the card.
    static std::vector<SceneObject*> Objects(const std::vector<CallBreakCard*>& cards) {
        std::vector<SceneObject*> objects;
        for (const CallBreakCard* c : cards) objects.push_back(Engine::CreateObject(Name(c)));
        return objects;
    }
    // "H_10", "S_A": the texture name of a record.
    static std::string Name(const CallBreakCard* card) {
        // Indexed by SuitIndex, so the letter order has to match that function's numbering and not
        // the catalogue's C, D, H, S order.
        static const char* letters = "HCDS";
        const int v = card->GetValue();
        // Values 11 to 14 index the picture ranks: 11 - 11 = 0 gives J and 14 - 11 = 3 gives A.
        std::string rank = v <= 10 ? std::to_string(v) : std::string(1, "JQKA"[v - 11]);
        if (card->GetSuit() == Suit::None) return "none";
        return std::string(1, letters[SuitIndex(card->GetSuit())]) + "_" + rank;
    }
    static std::string Names(const std::vector<CallBreakCard*>& cards) {
        std::string out;
        for (const CallBreakCard* c : cards) out += (out.empty() ? "" : " ") + Name(c);
        return out;
    }

    GameManager* gameManager = nullptr;
    SceneObject* helperObject = nullptr;
    CardsHelper* cardsHelper = nullptr;
};
