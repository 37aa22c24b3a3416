/*
 * Numbers shader properties by name and looks up textures and colours by that number. A
 * MeshRenderer takes what it draws from its property block first, then from its own material copy,
 * or from the shared material if it has no copy; a missing texture reads as null and a missing
 * colour as white.
 */
#include "Renderer.h"

#include <map>

#include "EngineInternal.h"

int Shader::PropertyToID(const std::string& name) {
    static std::map<std::string, int> ids;
    auto it = ids.find(name);
    if (it != ids.end()) return it->second;
    // Numbers run from 1 in order of first request, so they can differ between runs and must not
    // be stored.
    const int id = static_cast<int>(ids.size()) + 1;
    ids.emplace(name, id);
    return id;
}

Material::Material() { SetColor(Color::White()); }

Texture* Material::GetTexture(int id) const {
    auto it = textures.find(id);
    return it == textures.end() ? nullptr : it->second;
}

Color Material::GetColor(int id) const {
    auto it = colors.find(id);
    return it == colors.end() ? Color::White() : it->second;
}

Color MaterialPropertyBlock::GetColor(int id) const {
    auto it = colors.find(id);
    return it == colors.end() ? Color::White() : it->second;
}

Texture* MaterialPropertyBlock::GetTexture(int id) const {
    auto it = textures.find(id);
    return it == textures.end() ? nullptr : it->second;
}

MeshRenderer::MeshRenderer() { Registry<MeshRenderer>::Add(this); }
MeshRenderer::~MeshRenderer() { Registry<MeshRenderer>::Remove(this); }

Material* MeshRenderer::material() {
    // The shared material is copied once; replacing or changing it afterwards no longer affects
    // this renderer.
    if (!instance) instance = std::make_unique<Material>(sharedMaterial ? *sharedMaterial : Material());
    return instance.get();
}

Texture* MeshRenderer::EffectiveTexture() const {
    static const int id = Shader::PropertyToID("_MainTex");
    // Asks whether the block has an entry, not whether it is null, so a block can override a
    // texture with none.
    if (block.HasTexture(id)) return block.GetTexture(id);
    const Material* m = instance ? instance.get() : sharedMaterial;
    return m ? m->GetTexture(id) : nullptr;
}

Color MeshRenderer::EffectiveColor() const {
    static const int id = Shader::PropertyToID("_Color");
    if (block.HasColor(id)) return block.GetColor(id);
    const Material* m = instance ? instance.get() : sharedMaterial;
    return m ? m->GetColor(id) : Color::White();
}
