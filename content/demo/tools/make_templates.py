#!/usr/bin/env python3
"""Writes the demo's screen templates (Assets/Prefabs/*.prefab, engine template
JSON). The templates are checked in; edit the shapes here and run again.

    python3 content/demo/tools/make_templates.py [OUT_FOLDER]
"""
import json
import os
import sys

UI = 5  # the UI layer


def rt(anchor_min=(0, 0), anchor_max=(1, 1), pos=(0, 0), size=(0, 0), pivot=(0.5, 0.5)):
    return {"anchorMin": list(anchor_min), "anchorMax": list(anchor_max), "anchoredPosition": list(pos),
            "sizeDelta": list(size), "pivot": list(pivot)}


def node(name, rect=None, components=(), children=(), active=True, layer=UI):
    n = {"name": name, "layer": layer}
    if not active:
        n["active"] = False
    if rect is not None:
        n["rectTransform"] = rect
    if components:
        n["components"] = [{"type": t, "fields": f} for t, f in components]
    if children:
        n["children"] = list(children)
    return n


def image(colour, raycast=False, sliced=False):
    f = {"color": colour, "raycastTarget": raycast}
    if sliced:
        f["type"] = "Sliced"
    return ("Image", f)


def text(text_id, size, colour="#3A2E28", align="Center", localized=True):
    fields = {"fontSize": size, "color": colour, "horizontalAlignment": align, "verticalAlignment": "Middle",
              "raycastTarget": False}
    if localized:
        fields["textID"] = text_id
        return ("TextLocalization", fields)
    fields["text"] = text_id
    return ("Text", fields)


def button(name, text_id, rect, colour="#FFFFFF"):
    return node(name, rect, [image(colour, raycast=True, sliced=True), ("Button", {"m_Transition": "ColorTint"})],
                [node("Label", rt(), [text(text_id, 44)])])


def full_screen(name, children, background="#F6EFE3"):
    return node(name, rt(), [("CanvasGroup", {"alpha": 1})],
                [node("Background", rt(), [image(background, sliced=True)])] + children)


def demo_ui():
    return {
        "name": "DemoUI",
        "children": [
            {"name": "EventSystem", "components": [{"type": "EventSystem", "fields": {}}]},
            node("Canvas", rt((0, 0), (0, 0)), [
                ("Canvas", {"renderMode": "ScreenSpaceOverlay", "sortingOrder": 10}),
                ("CanvasScaler", {"uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1080, 1920],
                                  "screenMatchMode": "MatchWidthOrHeight", "matchWidthOrHeight": 0.5}),
                ("GraphicRaycaster", {}),
            ], [node("Screens", rt())]),
        ],
    }


def login_view():
    return full_screen("LoginView", [
        node("Title", rt((0, 1), (1, 1), (0, -420), (-120, 200)), [text("DEMO_TITLE", 96, "#5A3A2A")]),
        node("Subtitle", rt((0, 1), (1, 1), (0, -560), (-160, 90)), [text("DEMO_SUBTITLE", 44, "#7A6050")]),
        button("LoginButton", "DEMO_LOGIN", rt((0.5, 0), (0.5, 0), (0, 640), (560, 160))),
        node("Status", rt((0, 0), (1, 0), (0, 440), (-120, 100)), [text("DEMO_LOGIN_HINT", 40, "#7A6050")]),
    ])


def sprite(name, pos, scale, order, layer_name="Default", colour=(1, 1, 1, 1)):
    return {"name": name, "transform": {"position": list(pos), "scale": list(scale)},
            "components": [{"type": "SpriteRenderer", "fields": {
                "material": "Sprites/Lit", "sortingLayerName": layer_name, "sortingOrder": order,
                "color": list(colour)}}]}


def room():
    walk = [sprite("Resident", (-2.5, -3.2, 0), (3, 3, 1), 5)]
    return {
        "name": "Room",
        "children": [
            {"name": "RoomCamera", "transform": {"position": [0, 0, -10]},
             "components": [{"type": "Camera", "fields": {
                 "depth": 2, "orthographic": True, "orthographicSize": 9.6, "nearClipPlane": 0.3,
                 "farClipPlane": 1000, "renderType": "Base", "clearFlags": "SolidColor",
                 "backgroundColor": [0.16, 0.13, 0.12, 1], "cullingMask": 1}}]},
            sprite("Floor", (0, 0, 0), (8.5, 15.2, 1), 0),
            sprite("Sofa", (1.5, -1.0, 0), (4, 4, 1), 2),
            sprite("Plant", (-3.2, 1.6, 0), (3, 3, 1), 3),
        ] + walk + [
            {"name": "Ambient", "components": [{"type": "Light2D", "fields": {
                "lightType": "Global", "color": [1, 0.95, 0.9, 1], "intensity": 0.45}}]},
            {"name": "Lamp", "transform": {"position": [-1.0, 2.0, 0]}, "components": [{"type": "Light2D", "fields": {
                "lightType": "Point", "color": [1, 0.85, 0.6, 1], "intensity": 0.8,
                "pointLightInnerRadius": 1.0, "pointLightOuterRadius": 7.0, "falloffIntensity": 1.0}}]},
        ],
    }


def room_hud():
    return node("RoomHud", rt(), [], [
        node("TopBar", rt((0, 1), (1, 1), (0, -90), (0, 180)), [image("#5A3A2ACC")], [
            node("Title", rt(), [text("DEMO_ROOM_TITLE", 60, "#FFF6E8")]),
        ]),
        node("Visits", rt((0, 1), (1, 1), (0, -230), (-120, 80)), [text("DEMO_ROOM_VISITS", 40, "#FFF6E8")]),
        button("ListButton", "DEMO_OPEN_LIST", rt((0.5, 0), (0.5, 0), (0, 180), (560, 150))),
    ])


def list_view():
    item = node("Item", rt((0, 1), (0, 1), (0, 0), (0, 150)),
                [image("#FFFFFFFF"), ("LayoutElement", {"preferredHeight": 150})], [
                    node("Icon", rt((0, 0.5), (0, 0.5), (90, 0), (110, 110)), [image("#FFFFFF")]),
                    node("Label", rt((0, 0), (1, 1), (80, 0), (-220, 0)), [text("DEMO_ITEM_SOFA", 48, "#3A2E28", "Left")]),
                ], active=False)
    return full_screen("ListView", [
        node("Title", rt((0, 1), (1, 1), (0, -140), (-120, 140)), [text("DEMO_LIST_TITLE", 80, "#5A3A2A")]),
        node("Line", rt((0, 1), (1, 1), (0, -280), (-160, 110)), [text("DEMO_TYPEWRITER", 42, "#7A6050")]),
        node("Scroll", rt((0, 0), (1, 1), (0, 40), (-120, -760)), [
            image("#E9DDCB", raycast=True),
            ("ScrollRect", {"m_Content": "Scroll/Viewport/Content", "m_Viewport": "Scroll/Viewport",
                            "m_Horizontal": False, "m_Vertical": True, "m_MovementType": "Elastic"}),
        ], [
            node("Viewport", rt(), [image("#FFFFFF01", raycast=True), ("RectMask2D", {})], [
                node("Content", rt((0, 1), (1, 1), (0, 0), (0, 0), (0.5, 1)), [
                    ("VerticalLayoutGroup", {"padding": [20, 20, 20, 20], "spacing": 16,
                                             "childControlWidth": True, "childControlHeight": True,
                                             "childForceExpandWidth": True, "childForceExpandHeight": False}),
                    ("ContentSizeFitter", {"verticalFit": "PreferredSize"}),
                ], [item]),
            ]),
        ]),
        button("BackButton", "DEMO_BACK", rt((0, 0), (0, 0), (220, 160), (320, 140))),
        button("RestartButton", "DEMO_RESTART", rt((0.5, 0), (0.5, 0), (0, 160), (320, 140))),
        button("QuitButton", "DEMO_QUIT", rt((1, 0), (1, 0), (-220, 160), (320, 140))),
    ])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "Assets", "Prefabs")
    os.makedirs(out, exist_ok=True)
    templates = {"DemoUI": demo_ui(), "LoginView": login_view(), "Room": room(), "RoomHud": room_hud(),
                 "ListView": list_view()}
    for name, tree in templates.items():
        with open(os.path.join(out, name + ".prefab"), "w") as f:
            json.dump(tree, f, indent=1)
            f.write("\n")
    print("[make_templates] wrote %d templates to %s" % (len(templates), os.path.normpath(out)))


if __name__ == "__main__":
    main()
