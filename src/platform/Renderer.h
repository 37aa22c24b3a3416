#pragma once
#include <map>
#include <memory>
#include <string>

#include "Component.h"
#include "MathTypes.h"
#include "Texture.h"

// Identifiers of shader properties ("_Color", "_MainTex").
class Shader {
public:
    static int PropertyToID(const std::string& name);
};

// A material: a texture and a colour, by property.
class Material {
public:
    Material();
    Texture* mainTexture() const { return GetTexture(Shader::PropertyToID("_MainTex")); }
    void SetMainTexture(Texture* t) { SetTexture(Shader::PropertyToID("_MainTex"), t); }
    Color color() const { return GetColor(Shader::PropertyToID("_Color")); }
    void SetColor(Color c) { SetColor(Shader::PropertyToID("_Color"), c); }
    void SetTexture(int id, Texture* t) { textures[id] = t; }
    Texture* GetTexture(int id) const;
    void SetColor(int id, Color c) { colors[id] = c; }
    Color GetColor(int id) const;

private:
    std::map<int, Texture*> textures;
    std::map<int, Color> colors;
};

// Per-renderer overrides of material properties, leaving the shared material as it is.
class MaterialPropertyBlock {
public:
    void SetColor(int id, Color c) { colors[id] = c; }
    void SetTexture(int id, Texture* t) { textures[id] = t; }
    bool HasColor(int id) const { return colors.count(id) > 0; }
    bool HasTexture(int id) const { return textures.count(id) > 0; }
    Color GetColor(int id) const;
    Texture* GetTexture(int id) const;
    void Clear() { colors.clear(), textures.clear(); }
    bool IsEmpty() const { return colors.empty() && textures.empty(); }

private:
    std::map<int, Color> colors;
    std::map<int, Texture*> textures;
};

// Draws a quad of `size` in the object's local XY plane, its face looking along
// local -Z; the face is drawn only when it faces the camera.
class MeshRenderer : public PassiveComponent {
public:
    Vec2 size{1, 1};
    Material* sharedMaterial = nullptr;

    // This renderer's own copy of the material, made on first use.
    Material* material();
    bool HasInstanceMaterial() const { return instance != nullptr; }
    void GetPropertyBlock(MaterialPropertyBlock& out) const { out = block; }
    void SetPropertyBlock(const MaterialPropertyBlock& in) { block = in; }
    // The texture and colour drawn, after the property block.
    Texture* EffectiveTexture() const;
    Color EffectiveColor() const;

    MeshRenderer();
    ~MeshRenderer() override;

private:
    std::unique_ptr<Material> instance;
    MaterialPropertyBlock block;
};
