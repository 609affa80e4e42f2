#pragma once
// The per-frame canvas work (module-internal): sizing root canvases, layout,
// mesh rebuilds, draw lists, batches, and drawing them in the render pipeline.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

namespace gfx {
struct Vertex;
}

class Canvas;
class Graphic;
struct CanvasGraphicEntry;

class CanvasUpdate {
 public:
  // Adds the frame hook (Web phase, just before Render) and the render passes once.
  static void EnsureInstalled();
  // Everything up to the batches, now.
  static void Run();
  static const std::vector<Canvas*>& Sorted();
  static void Forget(Canvas* canvas);
  // Draws every canvas meant for `camera` (null: overlay canvases) to the bound target.
  static void Draw(const Canvas* onlyFor, bool overlay, const void* camera, int width, int height);
  // Access for the update's own helpers.
  static std::vector<CanvasGraphicEntry>& Entries(Canvas& c);
  static void SetDepth(Graphic& g, int depth);
  static void SetBatchCount(Canvas& c, int n);
  // The batched vertices of a separately drawn canvas as of the last update
  // (null and 0 when it is not drawn), for checks and benchmarks.
  static const gfx::Vertex* BatchedVertices(const Canvas* canvas, size_t* count);
  // Its batches' indices the same way, each batch's counted from its first vertex.
  static const uint32_t* BatchedIndices(const Canvas* canvas, size_t* count);
  // Canvases drawn from a flat plan since start-up (for checks).
  static long PlannedWalks();
};

}  // namespace engine
