// Ids of the stub's own resources, shared by the resource scripts and the code.
#ifndef ZORVAN_RESOURCES_RESOURCE_IDS_H_
#define ZORVAN_RESOURCES_RESOURCE_IDS_H_

#define IDS_PRODUCT_NAME 7330
#define IDS_INSTALL_FAILED 7331
#define IDS_OS_NOT_SUPPORTED 16635

#define IDI_PROGRAM 25491

#endif  // ZORVAN_RESOURCES_RESOURCE_IDS_H_
