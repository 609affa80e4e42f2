#pragma once
// Attachments: what a slot shows or carries. Vertex attachments hold either
// plain local vertices (x, y pairs) or weighted ones: for each vertex a bone
// count, then that many bone indices in `bones`, and (x, y, weight) triples in
// `vertices` for each of those bones.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skeleton {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };
enum class AttachmentType : uint8_t { Region, BoundingBox, Mesh, LinkedMesh, Path, Point, Clipping };

struct AtlasRegion;
struct AtlasPage;
struct Slot;
struct Bone;

struct Attachment {
  explicit Attachment(AttachmentType t, std::string n) : type(t), name(std::move(n)) {}
  virtual ~Attachment() = default;
  virtual std::shared_ptr<Attachment> Copy() const = 0;
  AttachmentType type;
  std::string name;
};

struct VertexAttachment : Attachment {
  VertexAttachment(AttachmentType t, std::string n);
  // Writes world positions of vertices [start/2, (start+count)/2) into out at
  // offset, `stride` floats apart, applying the slot's deform if it has one.
  void ComputeWorldVertices(const Slot& slot, int start, int count, float* out, int offset, int stride) const;
  void CopyTo(VertexAttachment& to) const;
  bool IsWeighted() const { return !bones.empty(); }

  int id;
  std::vector<int> bones;
  std::vector<float> vertices;
  int worldVerticesLength = 0;  // 2 floats per vertex
  // Deform keys of this attachment apply when the slot shows `deformAttachment`.
  const VertexAttachment* deformAttachment = this;
};

struct RegionAttachment : Attachment {
  explicit RegionAttachment(std::string n) : Attachment(AttachmentType::Region, std::move(n)) {}
  std::shared_ptr<Attachment> Copy() const override;
  void SetRegion(const AtlasRegion* r);  // computes offsets and UVs
  void UpdateOffset();
  // Corners in the order bottom-left, top-left, top-right, bottom-right.
  void ComputeWorldVertices(const Bone& bone, float* out, int offset, int stride) const;

  std::string path;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
  Color color;
  const AtlasRegion* region = nullptr;
  float offset[8] = {};
  float uvs[8] = {};
};

struct MeshAttachment : VertexAttachment {
  explicit MeshAttachment(std::string n) : VertexAttachment(AttachmentType::Mesh, std::move(n)) {}
  std::shared_ptr<Attachment> Copy() const override;
  // A linked copy sharing this mesh's geometry (deforms follow the original).
  std::shared_ptr<MeshAttachment> NewLinkedMesh() const;
  void SetRegion(const AtlasRegion* r);
  void UpdateUVs();
  // Takes the parent's geometry; used when resolving linked meshes.
  void SetParentMesh(const MeshAttachment* parent);

  std::string path;
  Color color;
  const AtlasRegion* region = nullptr;
  std::vector<float> regionUVs, uvs;
  std::vector<uint16_t> triangles;
  std::vector<int> edges;
  int hullLength = 0;
  float width = 0, height = 0;
  const MeshAttachment* parentMesh = nullptr;
};

struct BoundingBoxAttachment : VertexAttachment {
  explicit BoundingBoxAttachment(std::string n) : VertexAttachment(AttachmentType::BoundingBox, std::move(n)) {}
  std::shared_ptr<Attachment> Copy() const override;
  Color color{0.38f, 0.94f, 0, 1};
};

struct PathAttachment : VertexAttachment {
  explicit PathAttachment(std::string n) : VertexAttachment(AttachmentType::Path, std::move(n)) {}
  std::shared_ptr<Attachment> Copy() const override;
  std::vector<float> lengths;  // cumulative length at the end of each curve
  bool closed = false, constantSpeed = true;
  Color color{1, 0.5f, 0, 1};
};

struct PointAttachment : Attachment {
  explicit PointAttachment(std::string n) : Attachment(AttachmentType::Point, std::move(n)) {}
  std::shared_ptr<Attachment> Copy() const override;
  void ComputeWorldPosition(const Bone& bone, float& ox, float& oy) const;
  float ComputeWorldRotation(const Bone& bone) const;
  float x = 0, y = 0, rotation = 0;
  Color color{0.94f, 0.94f, 0, 1};
};

struct ClippingAttachment : VertexAttachment {
  explicit ClippingAttachment(std::string n) : VertexAttachment(AttachmentType::Clipping, std::move(n)) {}
  std::shared_ptr<Attachment> Copy() const override;
  int endSlot = -1;  // clipping stops after this slot is drawn; -1: at the end
  Color color{0.8f, 0.8f, 0.8f, 1};
};

}  // namespace skeleton
