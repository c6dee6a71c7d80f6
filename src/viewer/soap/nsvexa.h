// Messages of the data viewer's SOAP service: the input of soapcpp2, which
// writes the serializers, the client calls and the server dispatch into the
// build tree. Not compiled itself.

//gsoap nsvexa service name: vexa
//gsoap nsvexa service style: rpc
//gsoap nsvexa service encoding: encoded
//gsoap nsvexa service namespace: urn:
//gsoap nsvexa schema namespace: urn:

// Values of a column (items "item").
struct nsvexa__DoubleData {
    double* __ptr;
    int __size;
};

// One integer per value (colour indexes).
struct nsvexa__IntData {
    int* __ptr;
    int __size;
};

// One label per value; entries may be nil.
struct nsvexa__InfoData {
    char** __ptr;
    int __size;
};

// One peak (never sent by our own clients).
struct nsvexa__general_peak {
    int type;
    float quality;
    float s1;
    float s2;
    float s3;
    float s4;
    double intensity;
    double volume;
    double idistance;
    double vdistance;
    char* name;
    char* textlink;
};

struct nsvexa__PeakData {
    struct nsvexa__general_peak* __ptr;
    int __size;
};

// One box-whisker item.
struct nsvexa__tagboxWhisker {
    double lQuartile;
    double median;
    double uQuartile;
    double lWhisker;
    double uWhisker;
    double min;
    double max;
};

struct nsvexa__AddOnData {
    struct nsvexa__tagboxWhisker* __ptr;
    int __size;
};

// One transfer to the data viewer.
struct nsvexa__GenericData {
    int version;
    int command_type;
    int command;
    char* argv[32];
    int argc;
    struct nsvexa__DoubleData ddata;
    struct nsvexa__IntData iddata;
    struct nsvexa__InfoData infodata;
    char* info_correspondence 1;
    char* title 1;
    struct nsvexa__PeakData pdata;
    struct nsvexa__AddOnData adata;
    int sub_typeData;
    double xOrigin;
    double yOrigin;
};

// The answer of every operation.
struct nsvexa__transferDataResponse {
    int r;
};

//gsoap nsvexa service method-action: transferDataTest ""
int nsvexa__transferDataTest(char* test, struct nsvexa__transferDataResponse* response);
//gsoap nsvexa service method-action: transferData ""
int nsvexa__transferData(struct nsvexa__GenericData* genericdata, struct nsvexa__transferDataResponse* response);
//gsoap nsvexa service method-action: transferPeakData ""
int nsvexa__transferPeakData(struct nsvexa__PeakData* p, struct nsvexa__transferDataResponse* response);
