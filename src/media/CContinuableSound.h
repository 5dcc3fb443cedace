#pragma once
// A sound whose file name ends in "_a" continues seamlessly into the "_b" file beside it
// (name_a.ogg, then name_b.ogg): the intro plays once, and a rewind once inside the second part
// rewinds only that part, so a loop repeats it alone. The decoders supply one part each.
#include <memory>
#include <string>

#include "media/ISound.h"

namespace kadrell {

class CContinuableSound : public ISound {
public:
    bool open(std::shared_ptr<CFile> file) final;
    bool loadIntoMemory() final;
    int64_t read(void* buffer, std::size_t bytes) final;
    void rewind() final;
    uint64_t dataLength() const final { return partLength(); }
    uint64_t continuationLength() const final { return m_next ? m_next->partLength() : 0; }
    bool inContinuation() const { return m_inNext; }

    // The "_b" name of an "_a" file (directory and extension kept), or empty.
    static std::string continuationName(const std::string& name);

protected:
    virtual bool openPart(std::shared_ptr<CFile> file) = 0;
    virtual bool loadPartIntoMemory() = 0;
    // Fills the buffer unless the part ends first; -1 on an error.
    virtual int64_t readPart(void* buffer, std::size_t bytes) = 0;
    virtual void rewindPart() = 0;
    virtual uint64_t partLength() const = 0;
    virtual std::unique_ptr<CContinuableSound> makeEmpty() const = 0;

private:
    std::unique_ptr<CContinuableSound> m_next;
    bool m_inNext = false;
};

} // namespace kadrell
