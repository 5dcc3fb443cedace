#pragma once
// A message text as display objects: text arrives piece by piece, is cut into blocks that never
// break across lines, and the blocks are placed into lines with the Japanese line-breaking
// rules (no line starting with "。" or ending with "「", hanging punctuation, indentation after
// an opening bracket). Ruby rides above its base characters. Each character is its own display
// object holding one glyph, so it can fade, slide, scale or turn on its own when the text comes
// up or goes away.
//
// Tree: text layer -> lines (COneLine) -> blocks (COneBlock) -> characters (COneChar).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Encoding.h"
#include "core/TPoint.h"
#include "graphics/CDisplayObject.h"
#include "graphics/ILayer.h"

namespace kadrell {

class CFontRenderer;
class CTweenRegistry;
class IGraphicsRenderer;

class CTextLayer : public CDisplayObject {
  public:
    // Typographic and placement settings; the font tags edit the same fields.
    class CProperty {
      public:
        CProperty();

        float left = 0;
        float top = 0;
        float width = 640;
        float height = 480;
        float entireanchorx = 0;
        float entireanchory = 0;
        bool anchorcenter = true;
        float entirealpha = 1.0f;
        float entirexscale = 1.0f;
        float entireyscale = 1.0f;
        float entirerotate = 0;
        int layermode = 0;
        bool visible = true;
        float alpha = 1.0f;
        float xscale = 1.0f;
        float yscale = 1.0f;
        float rotate = 0;
        std::string face; // in the engine encoding
        std::string rubyface;
        uint8_t size = 24;
        uint8_t rubysize = 8;
        float spacetop = 0;
        float spacemiddle = 0;
        float spacebottom = 0;
        float kerning = 0;
        float rubykerning = 0;
        uint32_t color = 0xFFFFFF;
        uint32_t shadowcolor = 0;
        uint32_t outlinecolor = 0;
        int align = 0; // kAlign*
        uint32_t style = 0; // kStyle* bits
        bool vertical = false;
        bool hung = true;
        int overflow = 0; // read by the print tag, not by the layout

        bool operator==(const CProperty&) const = default;
    };

    // One per-character appear or disappear step.
    struct CTweenInfo {
        enum Param : int { kLeft, kTop, kAlpha, kXScale, kYScale, kRotate, kNone };
        int param = kNone;
        bool entire = false; // whole blocks around the entire anchor
        int ease = 0;
        float diff = 0; // alpha in 0-1 units, scales as factors
        int time = 0;   // ms
        int delay = 0;  // ms per display index
        bool randomdelay = false;
        int spare = 0; // kept for save data only
        bool out = false; // false: from value + diff to value; true: from value to value + diff

        bool operator==(const CTweenInfo&) const = default;
    };
    using TweenList = std::vector<CTweenInfo>;

    // One line of blocks; its own position places it in the text.
    class COneLine : public CDisplayObject {
      public:
        // The smallest unit never split across lines: a character, a word of word-parts
        // characters, a run of ASCII letters or a ruby group.
        class COneBlock : public CDisplayObject {
          public:
            // One character: its glyph as a picture layer, turning and scaling around its
            // centre.
            class COneChar : public CDisplayObject {
              public:
                COneChar(int serial, std::shared_ptr<ILayer> glyph, float advance);
                float getWidth() const override { return advance; }
                float getHeight() const override;
                int getDirtyFlags() const override;
                void clearHandledFlags() override;
                void processInput(const CMatrix2D& world, float alpha, int dirty) override;
                void draw(const CMatrix2D& world, float alpha, int dirty) override;

                int serial;
                float x = 0;
                float y = 0;
                std::shared_ptr<ILayer> glyph; // null for an empty glyph
                float advance;                 // glyph width + kerning
            };
            using CharPtr = std::shared_ptr<COneChar>;

            enum Flags : int {
                kHead = 1,    // may not start a line
                kFoot = 2,    // may not end a line
                kOpener = 4,  // opens an indent pair
                kCloser = 8,  // the closer the indent waits for
            };

            float getWidth() const override { return width; }
            float getHeight() const override { return height; }
            int getDirtyFlags() const override;
            void clearHandledFlags() override;
            void processInput(const CMatrix2D& world, float alpha, int dirty) override;
            void draw(const CMatrix2D& world, float alpha, int dirty) override;
            // First character in serial order; null for an empty block.
            COneChar* firstChar() const;

            float width = 0;
            float height = 0;
            float x = 0; // inside the line
            float y = 0;
            std::vector<CharPtr> base, ruby;
            uint32_t style = 0;
            int flags = 0;
            bool indent = false; // the empty block that indents a line
            std::shared_ptr<IDisplayObject> attached;
            TPoint<float> attachedAt{0, 0};
        };
        using BlockPtr = std::shared_ptr<COneBlock>;

        int getDirtyFlags() const override;
        void clearHandledFlags() override;
        void processInput(const CMatrix2D& world, float alpha, int dirty) override;
        void draw(const CMatrix2D& world, float alpha, int dirty) override;

        void append(BlockPtr block);
        BlockPtr takeLast();
        bool isEmpty() const { return blocks.empty() || (blocks.size() == 1 && blocks[0]->indent); }

        float width = 0;
        float height = 0;
        int count = 0; // base characters
        std::vector<BlockPtr> blocks;
    };
    using COneBlock = COneLine::COneBlock;
    using COneChar = COneBlock::COneChar;

    static constexpr uint32_t kStyleSingle = 0x01;
    static constexpr uint32_t kStyleShadow = 0x02;
    static constexpr uint32_t kStyleOutline = 0x04;
    static constexpr uint32_t kStyleBold = 0x08;
    static constexpr uint32_t kStyleItalic = 0x10;
    static constexpr uint32_t kStyleUnderline = 0x20;
    static constexpr uint32_t kStyleStrikeout = 0x40;
    enum Align : int { kAlignLeft, kAlignCenter, kAlignRight, kAlignEqualize };

    // print and addBlock answers besides the character counter.
    static constexpr int kTooWide = -1;  // one block wider than the layer
    static constexpr int kNoRoom = -2;   // the layer is full
    // Longest block in bytes; word-parts and letter runs are cut there.
    static constexpr std::size_t kMaxBlockBytes = 1023;

    // Draws 0-65535 (the engine generator), for random display orders.
    using RandomDraw = std::function<uint32_t()>;

    // `tweens` runs the display animations; without one they jump to their end values.
    CTextLayer(std::shared_ptr<CFontRenderer> fonts, std::shared_ptr<IGraphicsRenderer> graphics,
               CTweenRegistry* tweens, RandomDraw random = {});
    ~CTextLayer() override;
    CTextLayer(const CTextLayer&) = delete;
    CTextLayer& operator=(const CTextLayer&) = delete;

    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    float getWidth() const override { return m_property.width; }
    float getHeight() const override { return m_property.height; }
    int getDirtyFlags() const override;
    void clearHandledFlags() override;
    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

    const CProperty& getProperty() const { return m_property; }
    // Applies to text printed from now on; visibility and blend mode at once.
    void setProperty(const CProperty& property);

    float getTextWidth() const;
    float getTextHeight() const;
    float getLastLineWidth() const;
    TextEncoding getEncoding() const { return m_encoding; }
    void setEncoding(TextEncoding mode);
    // An empty set takes its default.
    void setProhibit(std::set<std::string> head, std::set<std::string> foot);
    void resetProhibit();
    void setIndent(std::map<std::string, std::string> pairs, int range, bool nest);
    void setWordParts(std::set<std::string> parts);
    // The default line-start (head) and line-end (foot) prohibited sets of an encoding.
    static std::set<std::string> defaultHead(TextEncoding mode);
    static std::set<std::string> defaultFoot(TextEncoding mode);

    // The character counter, kTooWide or kNoRoom; on failure `rest` is where the failing
    // block starts in `text`.
    int print(std::string_view text, std::size_t* rest = nullptr);
    int addBlock(std::string_view text, std::string_view ruby);
    void newLine(bool soft);
    // Puts `object` after the last character (or below the line's first block when there is
    // no room) and draws it with the text.
    void attachObject(std::shared_ptr<IDisplayObject> object);
    // Where attachObject would put an object of that width, in the layer's coordinates.
    TPoint<float> attachPoint(float objectWidth);

    // Ends the page, with disappear animations when `tweens` is not empty.
    virtual void clear(const TweenList& tweens);
    void clear() { clear({}); }
    // Starts the appear animations of the characters not shown yet (all of them unless
    // `continuing`).
    void startDisplay(const TweenList& tweens, bool continuing);
    void finishDisplay();
    void finishDisplayAndRelayout();
    bool isDisplayDone();
    bool isHideDone();
    virtual void layout();

    // Read access for the owner and tests.
    const std::vector<std::unique_ptr<COneLine>>& lines() const { return m_lines; }
    const std::vector<std::unique_ptr<COneLine>>& fadingLines() const { return m_fading; }
    int characterCount() const { return m_charCount; }
    const std::set<std::string>& head() const { return m_head; }
    const std::set<std::string>& foot() const { return m_foot; }

  protected:
    // Display indices of the characters and blocks from one serial number on.
    struct CDisplayOrder {
        std::vector<std::pair<COneBlock::CharPtr, float>> base, ruby;
        std::vector<std::pair<COneLine::BlockPtr, float>> blocks;
    };

    // Line breaking; true when the block does not fit below the last line.
    virtual bool placeBlock(COneLine::BlockPtr block);
    std::unique_ptr<COneLine> newOneLine() const;
    COneLine::BlockPtr newBlock(std::string_view text, std::string_view ruby);
    virtual COneBlock::CharPtr newChar(uint16_t code, bool isRuby);
    // A placed block that fits (links collect its characters).
    virtual void blockPlaced(COneBlock& /*block*/) {}
    void computeDisplayOrder(int from, CDisplayOrder& order) const;
    // Property values as a character or block is made.
    const CProperty& currentProperty() const { return m_property; }
    // The glyph of `code` in the selected font as a picture layer (null when the font has
    // none), and the advance it gives its character.
    struct CGlyphPicture {
        std::shared_ptr<ILayer> layer;
        float advance = 0;
    };
    CGlyphPicture makeGlyph(uint16_t code, bool isRuby, uint32_t color, uint32_t shadowColor,
                            uint32_t outlineColor);
    int takeSerial() { return m_charCount++; }
    // Gives a new character the layer's per-character alpha, scales and rotation.
    void applyCharacterProperty(COneChar& c) const;

    const std::shared_ptr<CFontRenderer>& fonts() const { return m_fonts; }
    const std::shared_ptr<IGraphicsRenderer>& graphics() const { return m_graphics; }
    CTweenRegistry* tweenRegistry() const { return m_tweens; }
    bool isLaidOut() const { return m_laidOut; }

  private:
    COneLine& currentLine() { return *m_lines[m_current]; }
    void startLine();
    void finishLine(COneLine& line) const;
    float emptyLineHeight() const;
    COneLine::BlockPtr indentBlock(float width) const;
    void startTweens(const TweenList& tweens, const CDisplayOrder& order, bool hide);
    void stopHideTweens();

    std::shared_ptr<CFontRenderer> m_fonts;
    std::shared_ptr<IGraphicsRenderer> m_graphics;
    CTweenRegistry* m_tweens;
    RandomDraw m_random;
    CProperty m_property;
    TextEncoding m_encoding;
    std::set<std::string> m_head, m_foot;
    std::map<std::string, std::string> m_indentPairs;
    int m_indentRange = 0;
    bool m_indentNest = false;
    std::set<std::string> m_wordParts;
    std::vector<std::string> m_closers;
    std::vector<float> m_indents;
    bool m_laidOut = false;
    bool m_justBroke = false;
    bool m_pushingOut = false;
    std::vector<std::unique_ptr<COneLine>> m_lines;
    std::size_t m_current = 0;
    float m_lineTop = 0;
    int m_displayStart = 0;
    std::vector<std::unique_ptr<COneLine>> m_fading;
    std::vector<int32_t> m_displayTweens, m_hideTweens;
    int m_charCount = 0;
};

} // namespace kadrell
