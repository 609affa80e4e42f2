#pragma once
// The frame's drawing: every base camera (cameras with a target texture first,
// then by depth) followed by its stack of overlay cameras. Each camera clears
// as its flags say, draws the renderers its culling mask admits in sorted
// order, and batches consecutive sprites that share a material, a texture and
// (for lit materials) a sorting layer into one draw call.
//
// Client modules add passes (a blur, a colour grade) at four points: before a
// camera draws, after it drew, after a whole stack drew (full-screen), and
// once after every camera drew (on the screen).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

namespace engine {

// AfterAll runs once per frame on the screen after every camera (screen-space UI).
enum class RenderPassEvent { BeforeCamera, AfterCamera, AfterStack, AfterAll };

struct RenderPassContext {
  Camera* camera = nullptr;          // the camera; the base camera for AfterStack
  RenderTexture* target = nullptr;   // null: the screen's back buffer
  int width = 0, height = 0;         // target size in pixels
  // Draws `source` over all of `destination` (null: this pass's target)
  // through `material` (null: a plain copy; its shader samples _MainTex).
  void Blit(Texture* source, RenderTexture* destination, Material* material) const;
  // The target's current colour, copied into a temporary texture of its size.
  RenderTexture* CopyColor() const;
  // A pooled texture that stays valid until the end of this frame's rendering.
  RenderTexture* GetTemporary(int width, int height) const;
};

struct RenderFrameStats {
  int cameras = 0;
  int renderers = 0;
  int batches = 0;     // draw calls issued for renderers
  int drawCalls = 0;   // every draw call of the frame (passes and copies included)
};

class RenderPipeline {
 public:
  using PassFn = std::function<void(RenderPassContext&)>;
  // Passes run by ascending order, then in the order added. Returns an id.
  static int AddPass(std::string name, RenderPassEvent when, int order, PassFn pass);
  static void RemovePass(int id);
  static void RemoveAllPasses();
  static bool HasPass(int id);

  // Renders every camera; no-op without a device.
  static void RenderAll();
  // Renders one camera to `target` (null: screen), clearing as its flags say.
  static void RenderCamera(Camera& camera, RenderTexture* target, bool isOverlay);
  static const RenderFrameStats& lastFrame();
};

}  // namespace engine
