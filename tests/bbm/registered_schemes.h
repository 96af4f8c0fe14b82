// The table of registered schemes: listing position, ID and display name of every scheme the
// module carries, in listing order. Scheme tests check the registry against it.
#pragma once
#include <cstdint>

namespace bbm_bench {

// One row of the table. The row's position carries meaning as well, since it fixes where the
// scheme comes in the listing.
struct RegisteredScheme {
    // The key that ties a row to a registered scheme. Each ID occurs once in the table, which lets
    // the registry test find a row by scanning forward.
    uint32_t id;
    // Compared character by character with the name the scheme itself reports, so the spelling
    // must match exactly, odd spellings included. Names are not unique: 0x33 and 0x41 share one,
    // and so do 0x42, 0x78 and 0x95. Look rows up by ID, not by name.
    const char* name;
};

// Rows follow listing order, not numeric order: 0x35 comes third and 0x0B fifth. The registry test
// needs this array to equal kBBSchemeOrder in length and row by row, so a row added, moved or
// removed here needs the same change there. It also walks the registered schemes against these
// rows without stepping back, so a scheme registered in another order fails. A row does not
// require a registered scheme: 0x10 has one, while the construction test expects that ID to be
// unsupported. The trailing numbers count rows from 1, so index 2 is row 3. There is no end
// marker; users take the length with std::size. Being inline constexpr, the array can be included
// from several source files without a duplicate definition.
inline constexpr RegisteredScheme kRegisteredSchemes[] = {
    {0x00, "None"},   // 1
    {0x01, "Skip Bad Blocks"},   // 2
    {0x35, "Techsonic Mode4 style"},   // 3
    {0x48, "Techsonic Mode5 style"},   // 4
    {0x0B, "File System style"},   // 5
    {0x21, "Samsung GBBM2"},   // 6
    {0x1C, "Samsung GBBM2_UPCB"},   // 7
    {0x27, "Skip PalmOne"},   // 8
    {0x33, "Voicemate2"},   // 9
    {0x3C, "Skip with Specail Bad Block Mark"},   // 10
    {0x10, "Samsung Windows CE style"},   // 11
    {0x15, "1000 Logical Block Skip"},   // 12
    {0x36, "1000 Logical Block Skip 2.0"},   // 13
    {0x41, "Voicemate2"},   // 14
    {0x42, "Skip with Partition style"},   // 15
    {0x06, "Qualcomm MSM6100 style"},   // 16
    {0x1A, "Qualcomm Multiple Partition style"},   // 17
    {0x09, "Qualcomm MSM6100 EFS style"},   // 18
    {0x58, "Skip_Inventec"},   // 19
    {0x54, "Skip with DPS"},   // 20
    {0x5D, "Palm MultiPartition"},   // 21
    {0x5E, "Skip with Required Good Blocks"},   // 22
    {0x74, "Generic Multiple Partition"},   // 23
    {0x72, "X-Loader Skip"},   // 24
    {0x73, "Qualcomm Multiple Partition v2.1"},   // 25
    {0x62, "Skip Bad Blocks for MLC"},   // 26
    {0x5F, "GBBM v2.2 for SMD Image Format"},   // 27
    {0x6B, "Skip Bad Blocks within PrivateArea"},   // 28
    {0x6C, "Monahans BBM"},   // 29
    {0x70, "AMAX GBBM v2.2"},   // 30
    {0x78, "Skip with Partition style"},   // 31
    {0x6F, "Samsung PocketMory Filesystem"},   // 32
    {0x4C, "Datalight FlashFX Pro 3.0"},   // 33
    {0x69, "Marvell File System"},   // 34
    {0x63, "MTK File Trans format"},   // 35
    {0x7F, "PAN No Map style"},   // 36
    {0x81, "NFC MPF"},   // 37
    {0x86, "Skip_MX31"},   // 38
    {0x17, "Thales Navigation Skip"},   // 39
    {0x38, "Qualcomm MSM6280 EFS style"},   // 40
    {0x8A, "Skip bad blocks MLC2"},   // 41
    {0xB0, "Skip bad blocks MLC4"},   // 42
    {0xBA, "Skip bad blocks MLC5"},   // 43
    {0x8C, "BBM_ReadBack"},   // 44
    {0x8D, "TI X-Loader and FFX3.0"},   // 45
    {0x8E, "FlashFX Pro 3.0 with MarvelECC"},   // 46
    {0x95, "Skip with Partition style"},   // 47
    {0x96, "Magellan Navigation large blocks"},   // 48
    {0x2B, "Qualcomm MSM EFS Skip"},   // 49
    {0x98, "BBM ICERA"},   // 50
    {0x88, "Infinion Multiple Partitions style"},   // 51
    {0x99, "Multiple Parition Skip for MLC"},   // 52
    {0x8B, "Skip bad blocks MLC3"},   // 53
    {0x9C, "Mixed style Multiple Partition"},   // 54
    {0x9D, "MTK NAND FDM 4.5"},   // 55
    {0xA0, "Multi-Partition w NFC an BBT"},   // 56
    {0x4D, "Samsung GBBM2.2 For PIA File"},   // 57
    {0xA6, "Skip HCC EFFS"},   // 58
    {0xAD, "Generic MPF NFC_IMX_ECC & BBT"},   // 59
    {0xAE, "Motorola NAND"},   // 60
    {0x92, "EMP File System for SDKR2A"},   // 61
    {0xB5, "Skip with Atmel BBM Largepage"},   // 62
    {0x56, "BroadCom XOR Remapping"},   // 63
    {0xB1, "Skip_MX51"},   // 64
    {0xC5, "Skip_iMX51_2Kpage"},   // 65
    {0xB8, "Multiple Partition Uboot"},   // 66
    {0xB7, "Skip in Partitions with Table"},   // 67
    {0xBE, "Harman Multiple Partition style"},   // 68
    {0xC0, "Skip With Monahans ECC"},   // 69
    {0xC9, "Monahans with AtmelECC"},   // 70
    {0xCE, "Datalight FlashFX Pro 3.3"},   // 71
    {0xCB, "Mixed style Multiple Partition"},   // 72
    {0xD0, "FlashFX Pro 3.3 with BCM5892"},   // 73
    {0xD1, "Block 0 Only"},   // 74
    {0xAC, "XSR with ADI solution"},   // 75
    {0xB2, "MTK WCT/SE2/CS5 Style"},   // 76
    {0x94, "WSP NAND Training"},   // 77
    {0xD2, "Datalight FlashFX Pro 4.1"},   // 78
    {0xD4, "FlashFX Pro 4.1 with OMAP"},   // 79
    {0xD5, "MTK_MTD_MP"},   // 80
    {0xD6, "MTK_MTD_MP"},   // 81
    {0xD7, "Skip with Partition V21 style"},   // 82
    {0xD9, "Qualcomm Multiple Partition style"},   // 83
    {0xA9, "PAN No Map Config style"},   // 84
    {0xDC, "Generic MPF NFC BBT ECC"},   // 85
    {0xDB, "QMP with Special BB Mark"},   // 86
    {0xB6, "NComputing L300 0.4"},   // 87
    {0xDE, "Lexmark RBA style"},   // 88
    {0xDD, "Harman Multiple Partition V2 style"},   // 89
    {0xE1, "Boot Rom"},   // 90
    {0xE3, "Skip_SG_BBT"},   // 91
};

} // namespace bbm_bench
