#pragma once
// A text layer whose text can hold links: characters printed while a link is open answer the
// pointer, light up while it is over them and run the link's action when clicked. A plain link
// pulses a white highlight over its characters; a coloured link shows them in other colours.
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "text/CTextLayer.h"

namespace kadrell {

class CLinkableTextLayer : public CTextLayer {
  public:
    // Highlight of a plain link: alpha 0 to this and back, each way over kPulseTime ms.
    static constexpr float kPulseAlpha = 0.5f;
    static constexpr uint32_t kPulseTime = 500;

    class COneLink;

    // A character of a link: the glyph plus the picture shown on hover, and what the pointer
    // did to it since the link last looked.
    class CLinkableOneChar : public COneChar {
      public:
        CLinkableOneChar(int serial, std::shared_ptr<ILayer> glyph, float advance,
                         std::shared_ptr<ILayer> hover, bool coloured);
        int getDirtyFlags() const override;
        void clearHandledFlags() override;
        void processInput(const CMatrix2D& world, float alpha, int dirty) override;
        void draw(const CMatrix2D& world, float alpha, int dirty) override;

        void hoverIn(CTweenRegistry* tweens);
        void hoverOut(CTweenRegistry* tweens);
        void setEnabled(bool on);
        const std::shared_ptr<ILayer>& hoverPicture() const { return m_hover; }

        bool pressed = false;
        bool hovered = false;

      private:
        std::shared_ptr<ILayer> m_hover;
        bool m_coloured;
        bool m_showHover = false; // coloured: the hover picture replaces the glyph
        int32_t m_hoverTween = 0;
    };

    class COneLink {
      public:
        COneLink(CLinkableTextLayer& owner, std::function<void()> action)
            : m_owner(owner), m_action(std::move(action)) {}
        // Looks at what the pointer did to the characters; may run the action.
        void update();
        void add(const std::shared_ptr<CLinkableOneChar>& c) { m_chars.push_back(c); }
        const std::vector<std::shared_ptr<CLinkableOneChar>>& chars() const { return m_chars; }
        bool isHovered() const { return m_hovered; }

      private:
        CLinkableTextLayer& m_owner;
        std::function<void()> m_action;
        std::vector<std::shared_ptr<CLinkableOneChar>> m_chars;
        bool m_hovered = false;
    };

    using CTextLayer::CTextLayer;
    ~CLinkableTextLayer() override;

    // Both close a link still open first.
    void beginLink(std::function<void()> action);
    // Colours: text, shadow, outline (missing ones are 0).
    void beginColouredLink(std::function<void()> action, std::vector<uint32_t> colours);
    void endLink() { m_linkOpen = false; }
    void enableLinks() { setLinksEnabled(true); }
    void disableLinks() { setLinksEnabled(false); }
    bool isLinkOpen() const { return m_linkOpen; }
    const std::vector<std::shared_ptr<COneLink>>& links() const { return m_links; }
    // A link character was clicked (its link runs its action next).
    int linkClicks() const { return m_linkClicks; }

    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void clear(const TweenList& tweens) override;
    using CTextLayer::clear;
    void layout() override;

  protected:
    COneBlock::CharPtr newChar(uint16_t code, bool isRuby) override;
    void blockPlaced(COneBlock& block) override;

  private:
    friend class COneLink;
    void setLinksEnabled(bool on);
    void beginAnyLink(std::function<void()> action, int mode, std::vector<uint32_t> colours);

    std::vector<std::shared_ptr<COneLink>> m_links;
    bool m_linkOpen = false;
    int m_linkMode = 0; // 0 plain, 1 coloured
    std::array<uint32_t, 3> m_linkColours{};
    int m_linkClicks = 0;
};

} // namespace kadrell
