"""Every real instrument file through difrak_scans: what each reads as, or that it is refused.
A file whose format has no reader yet must be refused with a clear message, never read as
something else. New files in the folder fail the listing test until they have a row here."""

import zipfile
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest

import difrak_scans
from difrak_scans import FormatError

# file, then the format, the number of scans, and the first scan's points, first x, first y,
# last x and last y (None where a figure is checked elsewhere); or None and a part of the
# refusal's message.
REAL_FILES = [
    ("brml/brml_chemotion-converter-app_File062.brml", "brml", 1, 9788, 5.0, 9.0, 105.0014, 102.0),
    ("brml/brml_dxtools_RSMap_psdfixed_501.brml", "brml", 501, 192, 39.9, 1.0, 41.94642783144, 0.0),
    ("brml/brml_readers-xrd_23-012-AG_2thomegascan_long.brml", "brml", 1, 2001, 44.0, 3.0, 48.0, 2.0),
    ("bruker_raw/not_bruker_STOE_RAW_1.06_xrdpattern_stoe.raw", "stoe_raw", 1, 5404, 10.0, 4213.0, 91.045, 1285.0),
    ("bruker_raw/not_bruker_dotRAW_maud_sio250.raw", None, "not recognised"),
    ("bruker_raw/v2_RAW2_pyxrd_brk_raw2_zincite.raw", "bruker_raw", 1, 7251, 5.0, 222.0, 150.0, 65.0),
    ("bruker_raw/v3_RAW1.01_chameleon_brukerraw_test.RAW", "bruker_raw", 1, 3501, 5.0, 24353.0, 60.004599999999996, 1795.0),
    ("bruker_raw/v3_RAW1.01_chameleon_test.RAW", "bruker_raw", 1, 3001, 60.0, 362.0, 78.0, 312.0),
    ("bruker_raw/v3_RAW1.01_dash_Tutorial_06.raw", "bruker_raw", 1, 5863, 5.0, 282.6500549316406, 89.957966, 3.4393205642700195),
    ("bruker_raw/v3_RAW1.01_powdR_D5000_1.RAW", "bruker_raw", 1, 3651, 2.0, 2230.0, 75.0, 89.0),
    ("bruker_raw/v3_RAW1.01_reductus_test1.raw", "bruker_raw", 1, 265, -0.2, 0.0, 0.064, 18.0),
    ("bruker_raw/v3_RAW1.01_reductus_test2.raw", "bruker_raw", 1, 23, 0.0, 51159.0, 0.22, 2.0),
    ("bruker_raw/v3_RAW1.01_xylib_BT86.raw", "bruker_raw", 1, 2374, 3.0, 187.0, 40.0002906, 269.0),
    ("bruker_raw/v3_RAW1.01_xylib_Cu3Au-1.raw", "bruker_raw", 1, 3901, 22.0, 48.0, 100.0, 11.0),
    ("bruker_raw/v3_RAW1.01_xylib_Cu3Au-2.raw", "bruker_raw", 1, 3901, 22.0, 73.0, 100.0, 19.0),
    ("bruker_raw/v3_RAW1.01_xylib_format1_3ranges.raw", "bruker_raw", 3, 101, 10.0, 10.0, 20.0, 9.0),
    ("bruker_raw/v4_RAW4.00_nomad_TwoTheta_scan_scrambled.raw", "bruker_raw", 1, 7134, 10.0, 283.7691955566406, 85.04129916243255, -105.77827453613281),
    ("bruker_raw/v4_RAW4.00_xrdpattern_Spinel.raw", "bruker_raw", 1, 3911, 10.0001, 6851.0, 89.97737087180002, 10137.0),
    ("bruker_raw/v4_RAW4.00_xrdpattern_bruker.raw", "bruker_raw", 1, 4059, 37.0001, 7264.0, 120.00464352884002, 7043.0),
    ("chi/chi_Dioptas_pattern_001.chi", "chi", 1, 75, 0.010486433, 27.862846, 28.34483, 0.0),
    ("chi/chi_PDFstream_Ni_chi_file.chi", "chi", 1, 1480, 0.09560906, 8.886408, 31.54237, 0.3098284),
    ("chi/chi_PDFstream_Ni_prose_header.chi", "chi", 1, 2108, 0.01653429657921935, 8.000000476837187, 33.2187423031427, 0.0),
    ("chi/chi_diffpy.utils_CeO2_mean_q.chi", "chi", 1, 3000, 0.005343089004093959, 35.33951950073242, 30.909283266003964, 30.878446578979492),
    ("csv/xrdpattern_single.csv", "csv", 1, 3050, 30.00313028, 232.0, 110.0656187, 133.0),
    ("csv/xylib_test4_SSRF.csv", "csv", 1, 14, 0.0060461299, 0.0, 0.1632455, 0.77078134),
    ("csv/yadg_panalytical_210520step1_30min.csv", "csv", 1, 4489, 5.00835563, 1719.0, 80.0085308, 288.0),
    ("fullprof/crysfml08_buffer.buf", None, "not recognised"),
    ("fullprof/crysfml08_cecoal.dat", "fullprof", 1, 3693, 3001.589, 27430.0, 19004.658, 36387.0),
    ("fullprof/crysfml08_ceo2.dat", "fullprof", 1, 4721, 25.0, 32.0, 143.0, 33.0),
    ("fullprof/crysfml08_cuf1k.dat", "fullprof", 1, 2758, 0.1, 4.0, 137.95, 4.0),
    ("fullprof/crysfml08_dy.dat", "fullprof", 1, 800, 3.0, 4327.0, 82.9, 3765.0),
    ("fullprof/crysfml08_hmt.dat", "fullprof", 1, 7751, 5.0, 492.0, 160.0, 505.0),
    ("fullprof/crysfml08_hobk.dat", "fullprof", 1, 400, 10.01, 8539.0, 89.81, 15969.0),
    ("fullprof/crysfml08_lamn_pol.dat", "xye", 1, 3795, 2000.761, 575.37, 19473.508, 194.06),
    ("fullprof/crysfml08_nac-osiris.dat", "xye", 1, 7018, 14918.740234, 3331.983, 247540.171875, 24273.741),
    ("fullprof/crysfml08_rutana.dat", "fullprof", 1, 7901, 20.0, 78.0, 99.0, 41.0),
    ("fullprof/crysfml08_si3n4r.dat", "fullprof", 1, 1700, 4.0, 1471.0, 139.92, 2225.0),
    ("gsas_raw/CONST-ESD_gsasii_Quinoli.gda", "gsas", 1, 7361, 7.5, 345.2, 36.94, 196.7),
    ("gsas_raw/CONST-STD_gsasii_FAP.XRA", "gsas", 1, 5753, 15.0, 609.0, 130.04000000000002, 0.0),
    ("gsas_raw/SLOG-FXYE_3banks_pyvdrive_171869-s.gda", "gsas", 3, 2641, 5000.0, 1.0, 69982.3, 1.0),
    ("gsas_raw/SLOG-FXYE_6banks_addie_GSAS_NaNO3_230C.gsa", "gsas", 6, 2999, 449.441472413, 4.26e-07, 19491.855819496, 16.14724958),
    ("gsas_raw/SLOG-FXYE_6banks_addie_NOM_127827.gsa", "gsas", 6, 6000, 743.140027596, 0.197104342, 8971.042698148, 1.668221318),
    ("gsas_raw/crysfml08_CeO2_PEARL.dat", "gsas", 1, 2524, 1500.25, 6.9433, 19400.1875, 40.2718),
    ("gsas_raw/crysfml08_arg_si.dat", "gsas", 1, 5600, 20.0, 213.8, 299.95, 249.3),
    ("gsas_raw/crysfml08_hrpd.dat", "gsas", 1, 20568, 23215.5, 0.0001, 181529.5, 0.0001),
    ("gsas_raw/gsasii_11bmb_6231_CONS_FXYE.fxye", "gsas", 1, 49497, 0.5, 387.774303, 49.996, 82.194347),
    ("gsas_raw/gsasii_CaF2_6719_TOF_6banks_TIME_MAP.dat", "gsas", 6, 7550, 599.2, 4957.0, 23999.65, 0.0),
    ("gsas_raw/gsasii_PbSO4_neutron_CONST_countpairs.CWN", "gsas", 1, 2919, 10.0, 220.0, 155.9, 450.0),
    ("gsas_raw/gsasii_PbSO4_xray_CONST_STD.XRA", "gsas", 1, 6001, 10.0, 179.0, 160.0, 368.0),
    ("gsas_raw/gsasii_alpha_Si3N4_CONST_floathdr.XRA", "gsas", 1, 5500, 10.0, 77.0, 119.98, 197.0),
    ("gsas_raw/gsasii_garnet_D1A_CONST_countpairs.raw", "gsas", 1, 2679, 24.0, 162.0, 157.9, 135.0),
    ("gsas_raw/spotlight_al2o3001_BT1_CONST_ESD.gsa", "gsas", 1, 3300, 3.0, 119.0, 167.95000000000002, 203.0),
    ("nexus/nomad_XRD-918-16_10_NXxrd_pan.hdf5", "nexus", 1, 5027, 4.00656514, 1305.0, 69.99936587, 171.0),
    ("nexus/nomad_XRD-918-16_10_plain_hdf5_no_nxclass.h5", None, "nexus: an HDF5 file without NeXus classes"),
    ("nexus/plaid_maxiv_scan-0100_1D_demo_NXazint1d.h5", "nexus", 100, 2000, 0.010601860665383071, 0.0, 30.93847828816788, 0.0),
    ("pdcif/pdcifplotter_ALUMINA.cif", "pdcif", 1, 3300, 3.0, 119.0, 167.95, 203.0),
    ("pdcif/pdcifplotter_COMCIFS_multi_one.cif", "pdcif", 3, 13, 10.0, 1.0, 70.0, 1.0),
    ("pdcif/pdcifplotter_NISI.cif", "pdcif", 2, 4495, 1000.0, 1818.0, 8190.4, 11.2),
    ("pdcif/pdcifplotter_iucr_vb5042sup1.cif", "pdcif", 1, 6092, 10.01687, 973.0, 89.99342, 52.0),
    ("pdcif/xylib_cod_1517474.cif", "pdcif", 1, 3296, 1.5, 5540.0, 166.25, 797.0),
    ("ras/ras_mtex_Bruker_xrd_10-10.ras", "ras", 19, 73, 0.0, 1522.0, 360.0, 1527.0),
    ("ras/ras_rigakuXRD_MB120718Si3.ras", "ras", 1, 1401, 2.0, 7994.0, 30.0, 1150.0),
    ("rasx/gsasii_Sample_Repeated_Measurement.rasx", "rasx", 1, 121, 127.4, 704.0, 128.0, 771.0),
    ("rasx/nomad_Omega-2Theta_scan_high_temperature.rasx", "rasx", 1, 1042, 44.0, 2.16424083709717, 48.9968, 0.0),
    ("rasx/nomad_RSM_111_sdd350_401profiles.rasx", "rasx", 401, 301, 36.544, 0.0, 42.544, 0.0),
    ("rasx/nomad_TwoTheta_scan_powder.rasx", "rasx", 1, 2726, 10.0, 170.55354309082, 119.0, 13.8521060943604),
    ("rasx/readersxrd_ZnO-ALD-training_001_1_0-000_0-000.rasx", "rasx", 1, 7001, 20.0, 253.0, 90.0, 15.0),
    ("rasx/rigakuXRD_RM20220915Si01.rasx", "rasx", 1, 2151, 8.5, 591.0, 30.0, 524.0),
    ("riet7/xylib_D1A5.dat", "fullprof", 1, 1680, -10.0, 0.8, 157.9, 155.1),
    ("riet7/xylib_PSI_DMC.dat", "fullprof", 1, 3200, 2.948, 7444.0, 162.898, 8561.0),
    ("stoe_raw/stoe_chemotion_LA_P-37cd_DUT-52Zr_act_EtOH.raw", "stoe_raw", 1, 2704, 5.0, 1800.0, 45.545, 429.0),
    ("uxd/uxd_chemotion-converter-app_PD-01-02(2).UXD", "uxd", 1, 3945, 20.0, 2782.0, 84.89852, 2800.0),
    ("uxd/uxd_dxtools_PoleFigure_raw_header_dialect.uxd", "uxd", 69, 361, -30.0, 65.0, 330.0, 80.0),
    ("uxd/uxd_dxtools_RSMap_psdfixed_501.uxd", "uxd", 501, 192, 39.9, 1.0, 41.946428, 0.0),
    ("uxd/uxd_mtex_bruker.UXD", "uxd", 68, 72, 0.0, 2436.0, 355.0, 2461.0),
    ("uxd/uxd_xylib_BT86_.UXD", "uxd", 1, 2374, 3.0, 187.0, 40.0, 269.0),
    ("xrdml/v1.0_refnx_180706_HA_DG2.xrdml", "xrdml", 1, 395, 0.11, 54538740.0, 7.99, 1.0),
    ("xrdml/v1.0_xrdtools_test_scan.xrdml", "xrdml", 1, 750, 15.01, 9.0, 29.989999999999995, 13.0),
    ("xrdml/v1.2_mtex_Cu_polefigure_30scans.xrdml", "xrdml", 30, 120, 1.5, 160142.0, 358.5, 160407.0),
    ("xrdml/v1.3_acdata_Panalytical.XRDML", "xrdml", 1, 1731, 5.013, 51482.0, 49.993, 1892.0),
    ("xrdml/v1.3_xrayutilities_polefig_Ge113_91scans.xrdml", "xrdml", 91, 1199, -179.7, 15.0, 179.7, 9.0),
    ("xrdml/v1.3_xrayutilities_rsm_1_401scans.xrdml", "xrdml", 401, 255, 67.67550446, 0.0, 69.58109554, 2.0),
    ("xrdml/v1.3_xrayutilities_rsm_2_401scans_listPositions.xrdml", "xrdml", 401, 255, 65.87550446, 0.0, 67.78109554, 1.0),
    ("xrdml/v1.5_xylib_empyrean.xrdml", "xrdml", 1, 196, 30.05, 8.0, 41.75, 6.0),
    ("xrdml/v1.6_readers-xrd_XRD-918-16_10.xrdml", "xrdml", 1, 5027, 4.00656514, 1305.0, 69.99936587, 171.0),
    ("xrdml/v1.6_yadg_210520step1_30min.xrdml", "xrdml", 1, 4489, 5.00835563, 1719.0, 80.0085308, 288.0),
    ("xrdml/v2.0_genx_XRDML_alt.xrdml", "xrdml", 1, 994, 0.0325, 3820362.0, 4.9975, 5.0),
    ("xrdml/v2.1_nomad_m54313_om2th_counts.xrdml", "xrdml", 1, 1800, 26.025, 0.0, 79.995, 0.0),
    ("xrdml/v2.1_nomad_m82762_mesh_101scans_counts.xrdml", "xrdml", 101, 255, 67.45053915, 41.0, 69.95146085, 26.0),
    ("xrdml/v2.2_xrayutilities_simpack_AlGaAs_bom_counts.xrdml", "xrdml", 1, 2999, 65.46, 1.0, 66.6592, 2.0),
    ("xrdml/v2.3_dara_TiO2_0p4009-ZnO_0p6010--2min.xrdml", "xrdml", 1, 2071, 10.02173288, 1946.0, 99.99585608, 236.0),
    ("xy/chemotion_LA_P-37cd_DUT-52Zr_act_EtOH_stoe_export.xyd", "xy", 1, 2704, 5.0, 1800.0, 45.545, 429.0),
    ("xy/diffpy_CeO2_635um_accum_0.xy", "xy", 1, 5631, 2.00009989738464, 22.6381633008874, 140.074663676322, 1.43070108873493),
    ("xy/diffpy_CeO2_bruker_eva_export_zscan.xy", "xy", 1, 151, -0.5, 438699.993, 1.0, 432219.994),
    ("xy/dioptas_CeO2_Pilatus1M_pyfai.xy", "xy", 1, 1512, 0.01019698551, 2.434518099, 30.82548718, 60.00909424),
    ("xy/dioptas_pattern_001_pyfai.xy", "xy", 1, 1400, 0.01589844, 27.83654, 44.49973, 0.0),
    ("xy/powdR_D5000_1_author_export.xy", "xy", 1, 3651, 2.0, 2230.0, 75.0, 89.0),
    ("xy/yadg_panalytical_210520step1_30min.xy", "xy", 1, 4489, 5.00835563, 1719.0, 80.0085308, 288.0),
    ("xye/easydiffraction_3T2_LLB.xye", "xye", 1, 2401, 5.0, 193.0, 125.0, 329.0),
    ("xye/easydiffraction_hrpt_PSI.xye", "xye", 1, 3098, 10.0, 167.0, 164.85, 109.0),
    ("xye/easydiffraction_wish_ISIS_TOF.xye", "xye", 1, 3738, 9001.083, 616.5238, 100009.9609, 291.4879),
    ("xye/gsasii_x3lactos.xye", "xye", 1, 4776, 3.0, 297.0, 26.875, 403.0),
    ("xye/wavelength_first_line_dash_Tutorial_04.xye", "xye", 1, 2701, 7.0, 3690.0, 61.0, 331.0),
    ("xye/xrayutilities_LaB6_d500_si_psd.xye", "xye", 1, 17381, 4.57208, 950.18403, 150.5783, 0.0),
]


def test_every_real_file_has_a_row(real_file: Callable[[str], Path]) -> None:
    root = real_file("")
    on_disk = sorted(str(p.relative_to(root)) for p in root.glob("*/*") if p.is_file())
    assert on_disk == sorted(row[0] for row in REAL_FILES)


@pytest.mark.parametrize("row", REAL_FILES, ids=[row[0] for row in REAL_FILES])
def test_real_file(real_file: Callable[[str], Path], row: tuple) -> None:
    path = real_file(row[0])
    if row[1] is None:
        with pytest.raises(FormatError) as caught:
            difrak_scans.read(path)
        assert row[2] in str(caught.value)
        return
    _, fmt, scans, points, *ends = row
    m = difrak_scans.read(path)
    assert (m.format, len(m.scans), len(m.scans[0].x)) == (fmt, scans, points)
    first = m.scans[0]
    seen = (first.x[0], first.y[0], first.x[-1], first.y[-1])
    for got, want in zip(seen, ends):
        if want is not None:
            assert got == pytest.approx(want, rel=1e-9, abs=1e-12)
    # The same bytes through a file object, which carries the name, read the same.
    with path.open("rb") as file:
        again = difrak_scans.read(file)
    assert again.format == m.format
    assert [s.y.tolist() for s in again.scans] == [s.y.tolist() for s in m.scans]


# ---- one vocabulary for axes, units, y units and counting times --------------------------------

AXES = {"2theta", "omega", "theta", "chi", "phi", "psi", "q", "d", "tof", "energy", "x", "y", "z",
        "time", "temperature"}
UNITS = {"deg", "rad", "1/A", "1/nm", "A", "nm", "mm", "us", "ms", "s", "K", "keV", "eV"}
# Readers that give the file's own word for the axis (the others name a code of the file).
WORD_IN_FILE = {"xrdml", "brml", "rasx", "ras", "uxd", "chi", "csv", "xy", "xye", "nexus"}

# file, then its first scan's axis, unit, axis_label, scan_mode, y_unit and time_per_step (s)
VOCABULARY = [
    # A LYNXEYE_XE of 192 channels, 0.1 s each: 19.2 s for each point (time_per_step_nominal 0.1).
    ("brml/brml_chemotion-converter-app_File062.brml", "2theta", "deg", "2Theta", None, "counts", 19.2),
    # Its counter's Unit says None.
    ("brml/brml_dxtools_RSMap_psdfixed_501.brml", "2theta", "deg", "2Theta", None, None, 1.0),
    ("brml/brml_readers-xrd_23-012-AG_2thomegascan_long.brml", "2theta", "deg", "2Theta", None, "counts", 1.0),
    ("bruker_raw/not_bruker_STOE_RAW_1.06_xrdpattern_stoe.raw", "2theta", "deg", "2Theta", None, None, None),
    ("bruker_raw/v2_RAW2_pyxrd_brk_raw2_zincite.raw", "2theta", "deg", "2Theta", None, "counts", 3.0),
    # LynxEye files: the header's time is the channels' together, and the only one it holds.
    ("bruker_raw/v3_RAW1.01_chameleon_brukerraw_test.RAW", "2theta", "deg", "2Theta", None, "counts", 564.03),
    ("bruker_raw/v3_RAW1.01_chameleon_test.RAW", "2theta", "deg", "2Theta", None, "counts", 16.1061),
    ("bruker_raw/v3_RAW1.01_dash_Tutorial_06.raw", "2theta", "deg", "2Theta", None, "counts", 0.5),
    ("bruker_raw/v3_RAW1.01_powdR_D5000_1.RAW", "2theta", "deg", "2Theta", None, "counts", 2.0),
    ("bruker_raw/v3_RAW1.01_reductus_test1.raw", "2theta", "deg", "2Theta", None, "counts", 0.19995),
    ("bruker_raw/v3_RAW1.01_reductus_test2.raw", "2theta", "deg", "2Theta", None, "counts", 0.5),
    ("bruker_raw/v3_RAW1.01_xylib_BT86.raw", "2theta", "deg", "2Theta", None, "counts", 0.5),
    ("bruker_raw/v3_RAW1.01_xylib_Cu3Au-1.raw", "2theta", "deg", "2Theta", None, "counts", 0.5),
    ("bruker_raw/v3_RAW1.01_xylib_Cu3Au-2.raw", "2theta", "deg", "2Theta", None, "counts", 0.8),
    ("bruker_raw/v3_RAW1.01_xylib_format1_3ranges.raw", "2theta", "deg", "2Theta", None, "counts", 0.1),
    ("bruker_raw/v4_RAW4.00_nomad_TwoTheta_scan_scrambled.raw", "2theta", "deg", "2Theta", None, "counts", 310.003),
    ("bruker_raw/v4_RAW4.00_xrdpattern_Spinel.raw", "2theta", "deg", "2Theta", None, "counts", 384.0),
    ("bruker_raw/v4_RAW4.00_xrdpattern_bruker.raw", "2theta", "deg", "2Theta", None, "counts", 288.0),
    ("chi/chi_Dioptas_pattern_001.chi", "2theta", "deg", "2-Theta Angle (Degrees)", None, None, None),
    ("chi/chi_PDFstream_Ni_chi_file.chi", "q", "1/A", "q_A^-1", None, None, None),
    ("chi/chi_PDFstream_Ni_prose_header.chi", None, None, None, None, None, None),
    ("chi/chi_diffpy.utils_CeO2_mean_q.chi", "q", None, "chi_Q", None, None, None),
    ("csv/xrdpattern_single.csv", None, None, None, None, None, None),
    ("csv/xylib_test4_SSRF.csv", "2theta", "deg", "2-Theta Angle (Degrees)", None, None, None),
    # PANalytical's "Angle" is 2θ or a coupled axis; which, only the header's prose tells.
    ("csv/yadg_panalytical_210520step1_30min.csv", None, None, "Angle", None, None, None),
    # FullProf: the layouts of ILL and PSI diffractometers are on 2θ; free and XYDATA files do
    # not say what x is.
    ("fullprof/crysfml08_cecoal.dat", None, None, None, None, None, None),
    ("fullprof/crysfml08_ceo2.dat", None, None, None, None, None, None),
    ("fullprof/crysfml08_cuf1k.dat", "2theta", "deg", "2Theta", None, None, None),
    ("fullprof/crysfml08_dy.dat", "2theta", "deg", "2Theta", None, None, None),
    ("fullprof/crysfml08_hmt.dat", None, None, None, None, None, None),
    ("fullprof/crysfml08_hobk.dat", "2theta", "deg", "2Theta", None, None, None),
    ("fullprof/crysfml08_lamn_pol.dat", None, None, None, None, None, None),
    ("fullprof/crysfml08_nac-osiris.dat", "tof", "us", "Time-of-flight (mcs)", None, None, None),
    ("fullprof/crysfml08_rutana.dat", None, None, None, None, None, None),
    ("fullprof/crysfml08_si3n4r.dat", None, None, None, None, None, None),
    ("gsas_raw/CONST-ESD_gsasii_Quinoli.gda", "2theta", "deg", "2Theta", None, "counts", None),
    ("gsas_raw/CONST-STD_gsasii_FAP.XRA", "2theta", "deg", "2Theta", None, "counts", None),
    ("gsas_raw/SLOG-FXYE_3banks_pyvdrive_171869-s.gda", "tof", "us", "TOF", None, None, None),
    ("gsas_raw/SLOG-FXYE_6banks_addie_GSAS_NaNO3_230C.gsa", "tof", "us", "TOF", None, None, None),
    ("gsas_raw/SLOG-FXYE_6banks_addie_NOM_127827.gsa", "tof", "us", "TOF", None, None, None),
    ("gsas_raw/crysfml08_CeO2_PEARL.dat", "tof", "us", "TOF", None, None, None),
    ("gsas_raw/crysfml08_arg_si.dat", "2theta", "deg", "2Theta", None, None, None),
    ("gsas_raw/crysfml08_hrpd.dat", "tof", "us", "TOF", None, None, None),
    ("gsas_raw/gsasii_11bmb_6231_CONS_FXYE.fxye", "2theta", "deg", "2Theta", None, None, 0.1),
    ("gsas_raw/gsasii_CaF2_6719_TOF_6banks_TIME_MAP.dat", "tof", "us", "TOF", None, "counts", None),
    ("gsas_raw/gsasii_PbSO4_neutron_CONST_countpairs.CWN", "2theta", "deg", "2Theta", None, "counts", None),
    ("gsas_raw/gsasii_PbSO4_xray_CONST_STD.XRA", "2theta", "deg", "2Theta", None, "counts", None),
    ("gsas_raw/gsasii_alpha_Si3N4_CONST_floathdr.XRA", "2theta", "deg", "2Theta", None, "counts", None),
    ("gsas_raw/gsasii_garnet_D1A_CONST_countpairs.raw", "2theta", "deg", "2Theta", None, "counts", None),
    ("gsas_raw/spotlight_al2o3001_BT1_CONST_ESD.gsa", "2theta", "deg", "2Theta", None, "counts", None),
    # The axis dataset's name; the series' axis by its long_name ("radial_axis" names no axis).
    ("nexus/nomad_XRD-918-16_10_NXxrd_pan.hdf5", "2theta", "deg", "two_theta", None, None, 39.27),
    ("nexus/plaid_maxiv_scan-0100_1D_demo_NXazint1d.h5", "2theta", "deg", "2theta", None, None, None),
    # pdCIF: the position item's kind (its tag is kept as x_item).
    ("pdcif/pdcifplotter_ALUMINA.cif", "2theta", "deg", "2Theta", None, None, None),
    ("pdcif/pdcifplotter_COMCIFS_multi_one.cif", "2theta", "deg", "2Theta", None, None, None),
    ("pdcif/pdcifplotter_NISI.cif", "tof", "us", "TOF", None, None, None),
    ("pdcif/pdcifplotter_iucr_vb5042sup1.cif", "2theta", "deg", "2Theta", None, None, None),
    ("pdcif/xylib_cod_1517474.cif", "2theta", "deg", "2Theta", None, None, None),
    ("ras/ras_mtex_Bruker_xrd_10-10.ras", "phi", "deg", "Phi", None, "counts", 1.5),
    ("ras/ras_rigakuXRD_MB120718Si3.ras", "2theta", "deg", "TwoTheta", None, "counts", 4.8),
    ("rasx/gsasii_Sample_Repeated_Measurement.rasx", "2theta", "deg", "TwoThetaTheta", "2Theta-Theta", "counts",
     0.15),
    ("rasx/nomad_Omega-2Theta_scan_high_temperature.rasx", "2theta", "deg", "TwoThetaOmega", "2Theta-Omega",
     "counts", 7.2),
    ("rasx/nomad_RSM_111_sdd350_401profiles.rasx", "2theta", "deg", "TwoTheta", None, "counts", 1.2),
    ("rasx/nomad_TwoTheta_scan_powder.rasx", "2theta", "deg", "TwoTheta", None, "counts", 2.4),
    ("rasx/readersxrd_ZnO-ALD-training_001_1_0-000_0-000.rasx", "2theta", "deg", "TwoThetaTheta", "2Theta-Theta",
     "counts", 0.075),
    ("rasx/rigakuXRD_RM20220915Si01.rasx", "2theta", "deg", "TwoThetaTheta", "2Theta-Theta", "counts", 0.6),
    ("riet7/xylib_D1A5.dat", "2theta", "deg", "2Theta", None, None, None),
    ("riet7/xylib_PSI_DMC.dat", "2theta", "deg", "2Theta", None, None, None),
    ("stoe_raw/stoe_chemotion_LA_P-37cd_DUT-52Zr_act_EtOH.raw", "2theta", "deg", "2Theta", None, None, None),
    # Converted from a LynxEye RAW file: 738 s is the channels' time together.
    ("uxd/uxd_chemotion-converter-app_PD-01-02(2).UXD", "2theta", "deg", "COUPLED", "2Theta-Theta", "counts",
     738.065979),
    ("uxd/uxd_dxtools_PoleFigure_raw_header_dialect.uxd", "phi", "deg", "PHI", None, None, 1.0),
    ("uxd/uxd_dxtools_RSMap_psdfixed_501.uxd", "2theta", "deg", "PSDFIXED", None, "counts", 1.0),
    ("uxd/uxd_mtex_bruker.UXD", "phi", "deg", "PHI", None, "cps", 1.0),
    ("uxd/uxd_xylib_BT86_.UXD", "2theta", "deg", "COUPLED", "2Theta-Theta", "counts", 0.5),
    ("xrdml/v1.0_refnx_180706_HA_DG2.xrdml", "2theta", "deg", "Omega-2Theta", "Omega-2Theta", "counts", 0.5),
    ("xrdml/v1.0_xrdtools_test_scan.xrdml", "2theta", "deg", "2Theta-Omega", "2Theta-Omega", "counts", 10.0),
    ("xrdml/v1.2_mtex_Cu_polefigure_30scans.xrdml", "phi", "deg", "Phi", None, "counts", 5.0),
    ("xrdml/v1.3_acdata_Panalytical.XRDML", "2theta", "deg", "Gonio", "Gonio", "counts", 18.685),
    ("xrdml/v1.3_xrayutilities_polefig_Ge113_91scans.xrdml", "phi", "deg", "Phi", None, "counts", 2.0),
    ("xrdml/v1.3_xrayutilities_rsm_1_401scans.xrdml", "2theta", "deg", "2Theta", None, "counts", 2.0),
    ("xrdml/v1.3_xrayutilities_rsm_2_401scans_listPositions.xrdml", "2theta", "deg", "2Theta", None, "counts", 2.0),
    ("xrdml/v1.5_xylib_empyrean.xrdml", "2theta", "deg", "2Theta", None, "counts", 0.44),
    ("xrdml/v1.6_readers-xrd_XRD-918-16_10.xrdml", "2theta", "deg", "Gonio", "Gonio", "counts", 39.27),
    ("xrdml/v1.6_yadg_210520step1_30min.xrdml", "2theta", "deg", "Gonio", "Gonio", "counts", 50.165),
    ("xrdml/v2.0_genx_XRDML_alt.xrdml", "2theta", "deg", "2Theta-Omega", "2Theta-Omega", "counts", 5.0),
    ("xrdml/v2.1_nomad_m54313_om2th_counts.xrdml", "2theta", "deg", "2Theta-Omega", "2Theta-Omega", "counts", 0.5),
    ("xrdml/v2.1_nomad_m82762_mesh_101scans_counts.xrdml", "2theta", "deg", "2Theta", None, "counts", 358.92),
    ("xrdml/v2.2_xrayutilities_simpack_AlGaAs_bom_counts.xrdml", "2theta", "deg", "Omega-2Theta", "Omega-2Theta",
     "counts", 0.5),
    ("xrdml/v2.3_dara_TiO2_0p4009-ZnO_0p6010--2min.xrdml", "2theta", "deg", "Gonio", "Gonio", "counts", 10.965),
    ("xy/chemotion_LA_P-37cd_DUT-52Zr_act_EtOH_stoe_export.xyd", None, None, None, None, None, None),
    ("xy/diffpy_CeO2_635um_accum_0.xy", None, None, None, None, None, None),
    ("xy/diffpy_CeO2_bruker_eva_export_zscan.xy", None, None, None, None, None, None),
    ("xy/dioptas_CeO2_Pilatus1M_pyfai.xy", "2theta", "deg", "2th_deg", None, None, None),
    ("xy/dioptas_pattern_001_pyfai.xy", "2theta", "deg", "2th_deg", None, None, None),
    ("xy/powdR_D5000_1_author_export.xy", None, None, None, None, None, None),
    ("xy/yadg_panalytical_210520step1_30min.xy", None, None, None, None, None, None),
    ("xye/easydiffraction_3T2_LLB.xye", None, None, None, None, None, None),
    # "#  2theta intensity   su": a 2θ axis whose unit the file does not state.
    ("xye/easydiffraction_hrpt_PSI.xye", "2theta", None, "2theta", None, None, None),
    ("xye/easydiffraction_wish_ISIS_TOF.xye", None, None, None, None, None, None),
    ("xye/gsasii_x3lactos.xye", None, None, None, None, None, None),
    ("xye/wavelength_first_line_dash_Tutorial_04.xye", None, None, None, None, None, None),
    ("xye/xrayutilities_LaB6_d500_si_psd.xye", None, None, None, None, None, None),
]


def test_every_read_file_has_a_vocabulary_row() -> None:
    assert sorted(row[0] for row in VOCABULARY) == sorted(row[0] for row in REAL_FILES if row[1] is not None)


def _words_of(path: Path) -> bytes:
    """The bytes a file's words are in: the file, or every entry of a ZIP archive inflated."""
    data = path.read_bytes()
    if not zipfile.is_zipfile(path):
        return data
    with zipfile.ZipFile(path) as archive:
        return b"\n".join(archive.read(name) for name in archive.namelist())


@pytest.mark.parametrize("row", VOCABULARY, ids=[row[0] for row in VOCABULARY])
def test_axes_units_and_times_in_one_vocabulary(real_file: Callable[[str], Path], row: tuple) -> None:
    name, axis, unit, label, mode, y_unit, time_per_step = row
    path = real_file(name)
    m = difrak_scans.read(path)
    first = m[0]
    assert (first.axis, first.unit) == (axis, unit)
    assert (first.meta.get("axis_label"), first.meta.get("scan_mode"), first.meta.get("y_unit")) == (
        label, mode, y_unit)  # fmt: skip
    if time_per_step is None:
        assert "time_per_step" not in first.meta
    else:
        assert first.meta["time_per_step"] == pytest.approx(time_per_step, rel=1e-12)
    words = _words_of(path) if m.format in WORD_IN_FILE else b""
    for scan in m:
        assert scan.axis is None or scan.axis in AXES
        assert scan.unit is None or scan.unit in UNITS
        assert "unit_label" not in scan.meta  # every unit these files state is a known one
        if scan.axis is not None:
            assert scan.meta["axis_label"]
        if words and "axis_label" in scan.meta:
            assert scan.meta["axis_label"].encode() in words  # the file's own word, as written
        assert scan.meta.get("y_unit") in (None, "counts", "cps")
        if "time_per_step" in scan.meta:
            assert np.all(np.asarray(scan.meta["time_per_step"]) > 0)
