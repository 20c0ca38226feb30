// Preset lines that change a held lens-shading set by register address or by
// bitfield mask instead of by name.
#include "lens_fixture.h"

#include "sensorlib/misc_lens2.h"
#include "sensorlib/misc_lens3.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

struct LineCase {
    const char *name;
    // "@A" stands for the register's address, "@S" for its address space.
    const char *line;
    const char *reg;
    // The accessor takes both held sets, so one test body can check a field of either.
    int (*field)(const misc_pwq2params_t &, const misc_polyparams_t &);
    int expected;
};

// The test framework finds this by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

int centreX(const misc_pwq2params_t &q, const misc_polyparams_t &)
{
    return q.center_offset_x;
}
int centreY(const misc_pwq2params_t &q, const misc_polyparams_t &)
{
    return q.center_offset_y;
}
int fxRed(const misc_pwq2params_t &q, const misc_polyparams_t &)
{
    return q.reg_fx[0];
}
int cornerRedTopLeft(const misc_pwq2params_t &q, const misc_polyparams_t &)
{
    return q.reg_k_factor[0][0];
}
int coefRedP1Q2(const misc_pwq2params_t &, const misc_polyparams_t &p)
{
    // The last two indexes, 1 and 2, follow the P1Q2 in the register's name.
    return p.reg_coef[0][0][1][2];
}
// Nothing may change: the sum of every held field.
int untouched(const misc_pwq2params_t &q, const misc_polyparams_t &p)
{
    // Each nonzero word counts as one, so a positive and a negative value cannot cancel out. From
    // the polynomial set just the coefficients are counted, because the test itself sets its order
    // to 4.
    long sum = 0;
    for (size_t i = 0; i < sizeof q / sizeof(int32_t); ++i)
        sum += reinterpret_cast<const int32_t *>(&q)[i] != 0;
    for (size_t i = 0; i < sizeof p.reg_coef / sizeof(int32_t); ++i)
        sum += reinterpret_cast<const int32_t *>(p.reg_coef)[i] != 0;
    return static_cast<int>(sum);
}

class LensLines : public LensRig, public ::testing::WithParamInterface<LineCase> {
  protected:
    void SetUp() override
    {
        LensRig::SetUp();
        LensRegisters r;
        // CENTER_OFFSET has one field per byte while FX_RED has none, which gives the cases a
        // split register and a plain one.
        r.add("FX_RED").add("CENTER_OFFSET", {{"X", 0x00FF}, {"Y", 0xFF00}});
        // a corner factor split into bitfields is still taken whole
        r.add("K_FACTOR_IN_K_FX_FY_R_TL", {{"LOW", 0x00FF}, {"HIGH", 0xFF00}});
        r.add("P_RD_P1Q2").add("POLY_ORIGIN_C").add("POLY_ORIGIN_R");
        describe(0, r.text());
    }
    std::string expand(const char *text, const char *name)
    {
        std::string line = text;
        // A name missing from the map falls back to address 0xBEEF and space 0 instead of
        // dereferencing null.
        _mi_reg_data_t *at = reg(name);
        char number[32];
        // The inner loop runs until a token is gone. It ends because the number put in holds no
        // "@": with a register at 0x3012, "REG=@A,291" becomes "REG=0x3012,291".
        for (auto [token, value] : {std::pair{"@A", at ? at->reg_addr : 0xBEEFu}, {"@S", at ? at->addr_space : 0u}})
            for (size_t p; (p = line.find(token)) != std::string::npos;) {
                // The address goes in as hexadecimal and the space as decimal, so the lines use
                // both notations.
                snprintf(number, sizeof number, token[1] == 'A' ? "0x%X" : "%u", value);
                line.replace(p, 2, number);
            }
        return line;
    }
};

TEST_P(LensLines, ChangeTheFieldTheyName)
{
    const LineCase &c = GetParam();
    auto poly = std::make_unique<misc_polyparams_t>();
    // Both sets start at zero, so a nonzero word afterwards was put there by the line.
    memset(poly.get(), 0, sizeof *poly);
    poly->order = 4;
    misc_pwq2params_t q{};
    misc_LcIniCommand(&record, expand(c.line, c.reg).c_str(), &q, poly.get());
    // The expanded line joins the failure message, since the address is known only at run time.
    EXPECT_EQ(c.field(q, *poly), c.expected) << expand(c.line, c.reg);
}

// A REG value is the whole register: 0x1234 gives X 0x34 and Y 0x12. A BITFIELD value is already
// relative to its mask, so 0x12 under 0xFF00 stores 0x12 in Y. A leading zero means octal, 010
// being 8, and text after ";" or "//" is ignored. A line that has no matching register or mask, a
// missing or unreadable value, or too many numbers changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Forms, LensLines,
    ::testing::Values(
        LineCase{"RegSplitsIntoBitfieldsLow", "REG=@A,0x1234", "CENTER_OFFSET", centreX, 0x34},
        LineCase{"RegSplitsIntoBitfieldsHigh", "reg = @A, 0x1234 // both halves", "CENTER_OFFSET", centreY, 0x12},
        LineCase{"RegWithItsSpace", "Reg=@S,@A,0x5600;", "CENTER_OFFSET", centreY, 0x56},
        LineCase{"RegWithoutBitfields", "REG=@A,291", "FX_RED", fxRed, 291},
        LineCase{"RegOctal", "REG=@A,010", "FX_RED", fxRed, 8},
        LineCase{"RegCornerFactorWhole", "REG=@A,0x1234", "K_FACTOR_IN_K_FX_FY_R_TL", cornerRedTopLeft, 0x1234},
        LineCase{"RegPolynomialCoefficient", "REG=@A,0x4010\n", "P_RD_P1Q2", coefRedP1Q2, 0x4010},
        LineCase{"BitfieldByMask", "BITFIELD=@A,0xFF00,0x12", "CENTER_OFFSET", centreY, 0x12},
        LineCase{"BitfieldWithItsSpace", "bitfield=@S,@A,0x00FF,7", "CENTER_OFFSET", centreX, 7},
        LineCase{"RegAtNoRegister", "REG=0x7F00,5", "FX_RED", untouched, 0},
        LineCase{"BitfieldMaskNotThere", "BITFIELD=@A,0x0F00,3", "CENTER_OFFSET", untouched, 0},
        LineCase{"BitfieldOnPlainRegister", "BITFIELD=@A,0xFFFF,3", "FX_RED", untouched, 0},
        LineCase{"RegValueNotANumber", "REG=@A,twelve", "FX_RED", untouched, 0},
        LineCase{"RegValueMissing", "REG=@A", "FX_RED", untouched, 0},
        LineCase{"RegTooManyNumbers", "REG=0,@A,1,2", "FX_RED", untouched, 0},
        LineCase{"RegValueCommentedOut", "REG=@A;,5", "FX_RED", untouched, 0}));

} // namespace
