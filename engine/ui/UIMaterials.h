#pragma once
// UI shaders and materials (module-internal). "UI/Default" samples _MainTex
// tinted by vertex colour and _Color, drops fully transparent pixels (so a
// mask marks the stencil only where it shows) and clips to _ClipRect, given
// in target pixels as (xMin, yMin, xMax, yMax).
#include <memory>
#include <string>

#include "engine/render/Material.h"

namespace engine::ui {

const std::shared_ptr<Material>& DefaultMaterial();
// A material for a template's "material" field: a registered shader name.
std::shared_ptr<Material> MaterialFromName(const std::string& shaderName);

enum class StencilPass { Draw, Write, Erase };
// `base` with a stencil test against `depth` nested masks: Draw tests equal to
// depth; Write (the mask graphic itself) tests equal to depth and increments,
// writing colour only when showGraphic; Erase tests equal to depth + 1 and
// decrements, writing no colour. depth 0 with Draw leaves `base` as it is.
RenderState StencilRenderState(const RenderState& base, int depth, StencilPass pass, bool showGraphic);

// Index of _ClipRect in the material's shader properties, -1 when missing.
int ClipRectProperty(Material* m);

}  // namespace engine::ui
