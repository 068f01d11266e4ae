// The self-test tables whose callbacks only answer success.

#include "selftest/selftest.h"
#include "tables/test_ippuntpolicy.h"
#include "tables/test_punt.h"
#include "tables/test_rt.h"
#include "tables/testaa.h"
#include "tables/testax.h"
#include "tables/testbb.h"
#include "tables/testbe.h"
#include "tables/testbf.h"
#include "tables/testca.h"
#include "tables/testcb.h"
#include "tables/testce.h"
#include "tables/testcf.h"
#include "tables/testde.h"
#include "tables/testdf.h"
#include "tables/testdynhg.h"
#include "tables/testeastwest.h"
#include "tables/testef.h"
#include "tables/testethport.h"
#include "tables/testgf.h"
#include "tables/testglobaldiscard.h"
#include "tables/testhidden.h"
#include "tables/testifwithcreatereject.h"
#include "tables/testmcolist.h"
#include "tables/testoor.h"
#include "tables/testpuntpolicystats.h"
#include "tables/testsyncdeviceoor.h"
#include "tables/testsyncmcolist.h"
#include "tables/testtransnh.h"
#include "tables/testtukstats1.h"

#define PLAIN_TABLE(table) ALL_BUT_UPDATE_SUCCEED(table) SUCCEEDS(table, update)
#define DESCRIPTOR_TABLE(table) PLAIN_TABLE(table) RDESC_PHASES_SUCCEED(table)
#define EVENT_TABLE(table) PLAIN_TABLE(table) SUCCEEDS(table, event)
#define TRACING_TABLE(table, verbose_point) ALL_BUT_UPDATE_SUCCEED(table) UPDATE_ONLY_TRACES(table, verbose_point)

PLAIN_TABLE(test_rt)
PLAIN_TABLE(test_ippuntpolicy)
PLAIN_TABLE(test_punt)
PLAIN_TABLE(testpuntpolicystats)
PLAIN_TABLE(testhidden)
PLAIN_TABLE(testgf)
PLAIN_TABLE(testtransnh)
PLAIN_TABLE(testethport)

DESCRIPTOR_TABLE(testifwithcreatereject)
DESCRIPTOR_TABLE(testglobaldiscard)
DESCRIPTOR_TABLE(testax)
DESCRIPTOR_TABLE(testsyncdeviceoor)

EVENT_TABLE(testbf)
EVENT_TABLE(testef)
EVENT_TABLE(testdynhg)
RDESC_PHASES_SUCCEED(testdynhg)

TRACING_TABLE(testmcolist, VOG_TESTMCOLIST_VERBOSE__)
TRACING_TABLE(testsyncmcolist, VOG_TESTSYNCMCOLIST_VERBOSE__)
TRACING_TABLE(testca, VOG_TESTCA_VERBOSE__)
TRACING_TABLE(testaa, VOG_TESTAA_VERBOSE__)
TRACING_TABLE(testde, VOG_TESTDE_VERBOSE__)
TRACING_TABLE(testce, VOG_TESTCE_VERBOSE__)
TRACING_TABLE(testbe, VOG_TESTBE_VERBOSE__)
TRACING_TABLE(testcb, VOG_TESTCB_VERBOSE__)
TRACING_TABLE(testbb, VOG_TESTBB_VERBOSE__)
TRACING_TABLE(testdf, VOG_TESTDF_VERBOSE__)
TRACING_TABLE(testcf, VOG_TESTCF_VERBOSE__)
TRACING_TABLE(testeastwest, VOG_TESTEASTWEST_VERBOSE__)

SUCCEEDS(testoor, create, delete, update)
SUCCEEDS(testtukstats1, update)
