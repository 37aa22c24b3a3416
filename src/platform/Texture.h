#pragma once
#include <string>
#include <vector>

// A named texture. The engine knows textures by name and size only; a backend
// keeps the pixels (or draws them from the name).
struct Texture {
    std::string name;
    int width = 0;
    int height = 0;
    // The picture a backend draws for it, when another than its name (a card face
    // in other colours keeps its name: the game knows the card by it).
    std::string picture;
    const std::string& Picture() const { return picture.empty() ? name : picture; }
};
// A sprite is a texture shown on a UI image.
using Sprite = Texture;

class TextureRegistry {
public:
    // The texture of that name, made on first use.
    static Texture* Get(const std::string& name, int width = 0, int height = 0);
    static Texture* Find(const std::string& name);
    // Removes a texture; references to it then find nothing (a missing asset).
    static void Remove(const std::string& name);
    static std::vector<std::string> Names();
    static void Clear();
};
